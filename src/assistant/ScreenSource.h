#pragma once

#include "capture/ScreenCapture.h"

#include <QFuture>
#include <QString>

namespace pevrix {

// Where an answer's picture and the text on it come from. The program uses the screen; tests
// script pictures, errors and delays.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // One picture as base64 JPEG, at most `maxSide` pixels on its longer side, or its error.
    virtual QFuture<ScreenshotResult> capture(int maxSide) = 0;
    // The text on that picture, top to bottom, at most `limit` characters; "" when there is none.
    // Never fails.
    virtual QFuture<QString> recognize(const ScreenshotResult &shot, int limit) = 0;

    // The screen, through ScreenCapture.
    static ScreenSource &standard();
};

} // namespace pevrix
