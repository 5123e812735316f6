#pragma once

#include "capture/CaptureError.h"
#include "store/AppSettings.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>

class QScreen;

namespace pevrix {

// The outcome of one screenshot: the JPEG as base64 text, or why there is none.
struct ScreenshotResult {
    QString jpegBase64;
    QImage picture;                    // the scaled picture the JPEG was made of; null without one
    std::optional<CaptureError> error; // one of ours
    QString grabFailure;               // the grab itself failed (the platform's own words)

    bool ok() const { return !error && grabFailure.isEmpty(); }
    QString errorText() const { return error ? description(*error) : grabFailure; }
};

// Screenshots of what "captureArea" names, and the text on the latest one.
namespace ScreenCapture {

// One screenshot of what `settings` name in "captureArea" (the display under the pointer, the
// front program's largest window or the stored area), with our own windows left out, scaled so its
// longer side is at most `maxSide` pixels, as JPEG (quality 82) in base64. Any thread may call it;
// the grab itself runs on the GUI thread and the encoding off it. The preferences store must
// outlive the screenshot. With accurate answers on, the text on the picture is read while the
// JPEG is made.
QFuture<ScreenshotResult> captureJPEGBase64(double maxSide, const AppSettings &settings);

// The text on `picture`, lines top to bottom and left to right, joined by line feeds and cut to
// `limit` characters; "" for a null picture. Read off the GUI thread; a screenshot's own picture
// joins the reading its capture started.
QFuture<QString> recognizeText(const QImage &picture, int limit);

// The text on the latest screenshot of the process, as recognizeText(); "" before the first one.
// A caller that may overlap another's screenshot reads its own result's picture instead.
QFuture<QString> recognizeLastText(int limit);

// A display's id ("NSScreenNumber" on the original platform): see ScreenGrabber::displayID.
quint32 displayID(const QScreen *screen);

// --- the rules, exposed for tests

// Picture size for a target of `points` at `scale`: the longer side cut to `maxSide`, never enlarged.
QSize pixelSize(QSizeF points, double scale, double maxSide);
// The stored area clipped to a display of `display` points, when more than 20 x 20 points remain.
std::optional<QRectF> clippedArea(const QRectF &area, QSizeF display);
// The index of the largest frame wider and taller than 80 points (the first of equal ones).
std::optional<qsizetype> largestWindow(const QList<QRect> &frames);
// The picture scaled to `size` and encoded as JPEG; empty when encoding fails.
QByteArray encodeJPEG(const QImage &image, QSize size);

// The latest captured picture (tests).
QImage lastImage();
// Whether the text of that very picture (not a copy of its pixels) is being read or was read
// (tests).
bool isBeingRead(const QImage &picture);

} // namespace ScreenCapture
} // namespace pevrix
