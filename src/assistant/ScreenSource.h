#pragma once

#include "capture/ScreenCapture.h"

#include <QFuture>
#include <QString>

namespace pevrix {

class PreferencesStore;
class TextRecognizer;

// Where an answer's picture and the text on it come from. The program uses the screen; tests
// script pictures, errors and delays.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // One picture as base64 JPEG, at most `maxSide` pixels on its longer side, or its error.
    virtual QFuture<ScreenshotResult> capture(int maxSide) = 0;
    // The text on that very picture, top to bottom, at most `limit` characters; "" when there is
    // none. Never fails.
    virtual QFuture<QString> recognize(const ScreenshotResult &shot, int limit) = 0;
};

// The screen through ScreenCapture, in the area "captureArea" names.
class ScreenCaptureSource : public ScreenSource {
public:
    // The store and the recogniser must outlive every screenshot taken.
    ScreenCaptureSource(PreferencesStore &prefs, TextRecognizer &recognizer)
        : m_prefs(prefs)
        , m_recognizer(recognizer) {}

    QFuture<ScreenshotResult> capture(int maxSide) override;
    QFuture<QString> recognize(const ScreenshotResult &shot, int limit) override;

private:
    PreferencesStore &m_prefs;
    TextRecognizer &m_recognizer;
};

} // namespace pevrix
