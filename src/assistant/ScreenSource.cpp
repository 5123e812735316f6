#include "ScreenSource.h"

#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"

namespace pevrix {

QFuture<ScreenshotResult> ScreenCaptureSource::capture(int maxSide) {
    return ScreenCapture::captureJPEGBase64(maxSide, AppSettings(m_prefs));
}

QFuture<QString> ScreenCaptureSource::recognize(const ScreenshotResult &shot, int limit) {
    // The run's own picture: another screenshot may have been taken since.
    return ScreenCapture::recognizeText(shot.picture, limit);
}

ScreenSource &ScreenSource::standard() {
    static ScreenCaptureSource screen(PreferencesStore::standard());
    return screen;
}

} // namespace pevrix
