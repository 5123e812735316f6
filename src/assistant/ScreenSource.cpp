#include "ScreenSource.h"

#include "store/AppSettings.h"

namespace pevrix {

QFuture<ScreenshotResult> ScreenCaptureSource::capture(int maxSide) {
    return ScreenCapture::captureJPEGBase64(maxSide, AppSettings(m_prefs), m_recognizer);
}

QFuture<QString> ScreenCaptureSource::recognize(const ScreenshotResult &shot, int limit) {
    // The run's own picture: another screenshot may have been taken since.
    return ScreenCapture::recognizeText(m_recognizer, shot.picture, limit);
}

} // namespace pevrix
