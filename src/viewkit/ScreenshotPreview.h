#pragma once

#include "store/AppSettings.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <functional>

class QWidget;

namespace pevrix {

// The window size for a screenshot of `image` size: shrunk to fit within 80 % of the visible frame
// in both directions and never enlarged; a zero side does not divide by zero.
QSizeF previewSize(const QSizeF &image, const QSizeF &visibleFrame);

// Opens the screenshot that was sent with a question in a floating window of its own; a click on
// the image or Escape closes it. At most one preview is open.
class ScreenshotPreview : public QObject {
    Q_OBJECT
public:
    // The window follows "hideFromScreenShare" in `prefs`, read at every show.
    explicit ScreenshotPreview(PreferencesStore &prefs);
    ~ScreenshotPreview() override;

    // Shows `image`, replacing any preview already open, and brings it to the front.
    void show(const QImage &image);
    // The preview now open; null once it closed, whichever way.
    QWidget *window() const { return m_window; }

    // The main screen's visible frame (1200 × 800 without a screen); tests inject their own.
    std::function<QRectF()> visibleFrame;

    static QString title() { return QStringLiteral("Screenshot sent to the AI"); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppSettings m_settings;
    QPointer<QWidget> m_window;
};

} // namespace pevrix
