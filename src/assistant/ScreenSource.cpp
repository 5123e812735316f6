#include "ScreenSource.h"

namespace pevrix {

namespace {

class Screen : public ScreenSource {
public:
    QFuture<ScreenshotResult> capture(int maxSide) override {
        return ScreenCapture::captureJPEGBase64(maxSide);
    }
    QFuture<QString> recognize(const ScreenshotResult &, int limit) override {
        return ScreenCapture::recognizeLastText(limit);
    }
};

} // namespace

ScreenSource &ScreenSource::standard() {
    static Screen screen;
    return screen;
}

} // namespace pevrix
