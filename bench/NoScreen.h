#pragma once

#include "assistant/ScreenSource.h"
#include "capture/ScreenCapture.h"

#include <QFuture>

namespace pevrix::bench {

// A screen that gives an empty picture and no text at once: for benchmarks of what follows.
class NoScreen : public ScreenSource {
public:
    QFuture<ScreenshotResult> capture(int) override { return QtFuture::makeReadyFuture(ScreenshotResult{}); }
    QFuture<QString> recognize(const ScreenshotResult &, int) override {
        return QtFuture::makeReadyFuture(QString());
    }
};

} // namespace pevrix::bench
