#include "ScreenCapture.h"

#include "capture/TextLineOrder.h"
#include "platform/ScreenGrabber.h"
#include "platform/TextRecognizer.h"
#include "store/Graphemes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMutex>
#include <QPromise>
#include <QScreen>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>
#include <memory>

namespace pevrix::ScreenCapture {

namespace {

QMutex lastMutex;
QImage last;

void remember(const QImage &image) {
    QMutexLocker lock(&lastMutex);
    last = image;
}

// The lines on a picture, read on a worker.
QFuture<QList<RecognizedLine>> startReading(TextRecognizer &recognizer, const QImage &image) {
    return QtConcurrent::run(&recognizer.work(),
                             [&recognizer, image] { return recognizer.recognize(image); });
}

// The reading of the latest screenshot, started while its JPEG is made: a strict answer asks for
// that very picture's text next and joins it.
QMutex readingMutex;
QImage readingPicture;
QFuture<QList<RecognizedLine>> reading;

void readEarly(TextRecognizer &recognizer, const QImage &image) {
    QFuture<QList<RecognizedLine>> lines = startReading(recognizer, image);
    QMutexLocker lock(&readingMutex);
    readingPicture = image;
    reading = std::move(lines);
}

// The reading under way or done for `image` (the same picture, not a copy of its pixels).
std::optional<QFuture<QList<RecognizedLine>>> readingUnderWay(const QImage &image) {
    QMutexLocker lock(&readingMutex);
    if (!readingPicture.isNull() && readingPicture.cacheKey() == image.cacheKey()) return reading;
    return std::nullopt;
}

using Promise = std::shared_ptr<QPromise<ScreenshotResult>>;

void deliver(const Promise &promise, ScreenshotResult result) {
    promise->addResult(std::move(result));
    promise->finish();
}

QScreen *screenUnderPointer() {
    const QPoint pointer = QCursor::pos();
    for (QScreen *s : QGuiApplication::screens())
        if (s->geometry().contains(pointer)) return s;
    return QGuiApplication::primaryScreen();
}

} // namespace

quint32 displayID(const QScreen *screen) {
    return ScreenGrabber::displayID(screen);
}

QSize pixelSize(QSizeF points, double scale, double maxSide) {
    const double w = points.width() * scale, h = points.height() * scale;
    const double longer = w > h ? w : h;
    const double factor = longer > 0 ? std::min(1.0, maxSide / longer) : 1.0;
    return QSize(int(w * factor), int(h * factor));
}

std::optional<QRectF> clippedArea(const QRectF &area, QSizeF display) {
    const QRectF clipped = area.intersected(QRectF(QPointF(0, 0), display));
    if (clipped.width() > 20 && clipped.height() > 20) return clipped;
    return std::nullopt;
}

std::optional<qsizetype> largestWindow(const QList<QRect> &frames) {
    std::optional<qsizetype> best;
    qint64 bestArea = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QRect &f = frames[i];
        if (f.width() <= 80 || f.height() <= 80) continue;
        const qint64 area = qint64(f.width()) * f.height();
        if (!best || area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

QByteArray encodeJPEG(const QImage &image, QSize size) {
    const QImage scaled =
        image.size() == size ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "JPG", 82)) return {};
    return bytes;
}

QImage lastImage() {
    QMutexLocker lock(&lastMutex);
    return last;
}

bool isBeingRead(const QImage &picture) {
    return readingUnderWay(picture).has_value();
}

namespace {

// Loading the recognisers takes a while, and they are freed when idle: start loading them with
// every screenshot, so that the text of a strict answer does not wait for them. Only strict
// answers read text.
void warmRecognisers(TextRecognizer &recognizer) {
    static std::atomic<bool> warming = false;
    if (warming.exchange(true)) return;
    recognizer.work().start([&recognizer] {
        recognizer.warmUp();
        warming = false;
    });
}

// The GUI-thread part: the screen, the target and the grab; encoding then leaves the GUI thread.
void capture(double maxSide, const AppSettings &settings, TextRecognizer &recognizer,
             const Promise &promise) {
    // Screenshots of other programs need the X server; a Wayland session refuses them.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return deliver(promise, {{}, {}, CaptureError::PermissionNeeded, {}});

    // Strict answers read the text: loading starts now, reading as soon as the picture is there.
    const bool readsText = settings.accurateAnswers();
    if (readsText) warmRecognisers(recognizer);

    // The screen: the one under the pointer, or the stored area's when "region" finds it.
    const QString area = settings.captureArea();
    const std::optional<CaptureRegion> region = settings.captureRegion();
    QScreen *screen = screenUnderPointer();
    if (area == QLatin1String("region") && region)
        if (QScreen *s = ScreenGrabber::screenWithID(region->display)) screen = s;
    if (!screen) return deliver(promise, {{}, {}, CaptureError::NoDisplay, {}});
    const double scale = screen->devicePixelRatio();

    // The target in the screen's own coordinates: the whole screen unless a rule below applies.
    QRectF target(QPointF(0, 0), screen->geometry().size());
    const auto front = ScreenGrabber::frontProcess();
    if (area == QLatin1String("window") && front && *front != QCoreApplication::applicationPid()) {
        const QList<QRect> frames = ScreenGrabber::windowFramesOf(*front);
        if (const auto i = largestWindow(frames)) {
            // Only what lies on the screens can be read back from the X server.
            const QRect visible = frames[*i].intersected(screen->virtualGeometry());
            if (!visible.isEmpty()) target = QRectF(visible.translated(-screen->geometry().topLeft()));
        }
    } else if (area == QLatin1String("region") && region && region->display == displayID(screen)) {
        if (const auto clipped = clippedArea(region->rect, screen->geometry().size())) target = *clipped;
    }
    const QSize size = pixelSize(target.size(), scale, maxSide);

    ScreenGrabber::grab(
        screen, target.toAlignedRect(), qApp, [promise, size, readsText, &recognizer](QImage image) {
            if (image.isNull())
                return deliver(promise, {{}, {}, {}, QStringLiteral("The screen could not be read.")});
            // Scaling and encoding leave the GUI thread, on the recogniser's pool: it reads from
            // here and waits for that pool before it goes.
            recognizer.work().start([promise, size, readsText, &recognizer, image = std::move(image)] {
                const QImage scaled = image.size() == size ? image
                                                           : image.scaled(size, Qt::IgnoreAspectRatio,
                                                                          Qt::SmoothTransformation);
                remember(scaled);
                // The text is read while the JPEG is made, not after it.
                if (readsText) readEarly(recognizer, scaled);
                const QByteArray jpeg = encodeJPEG(scaled, size);
                deliver(promise, jpeg.isEmpty() ? ScreenshotResult{{}, scaled, CaptureError::EncodeFailed, {}}
                                                : ScreenshotResult{
                                                      QString::fromLatin1(jpeg.toBase64()), scaled, {}, {}});
            });
        });
}

} // namespace

QFuture<ScreenshotResult> captureJPEGBase64(double maxSide, const AppSettings &settings,
                                            TextRecognizer &recognizer) {
    auto promise = std::make_shared<QPromise<ScreenshotResult>>();
    promise->start();
    QFuture<ScreenshotResult> future = promise->future();
    // The pointer, the screens and the grab belong to the GUI thread.
    if (QThread::currentThread() == qApp->thread())
        capture(maxSide, settings, recognizer, promise);
    else
        QMetaObject::invokeMethod(
            qApp,
            [maxSide, settings, &recognizer, promise] { capture(maxSide, settings, recognizer, promise); },
            Qt::QueuedConnection);
    return future;
}

QFuture<QString> recognizeText(TextRecognizer &recognizer, const QImage &image, int limit) {
    if (image.isNull()) return QtFuture::makeReadyFuture(QString());
    const double w = image.width(), h = image.height();
    const auto underWay = readingUnderWay(image);
    QFuture<QList<RecognizedLine>> read = underWay ? *underWay : startReading(recognizer, image);
    return read.then([w, h, limit](const QList<RecognizedLine> &found) {
        QList<TextLine> lines;
        for (const RecognizedLine &r : found) {
            // Normalised, origin at the lower-left corner, as the reading order expects.
            lines.append({r.text, QRectF(r.box.x() / w, 1.0 - (r.box.y() + r.box.height()) / h,
                                         r.box.width() / w, r.box.height() / h)});
        }
        return Graphemes::prefix(joinInReadingOrder(lines), limit);
    });
}

QFuture<QString> recognizeLastText(TextRecognizer &recognizer, int limit) {
    return recognizeText(recognizer, lastImage(), limit);
}

} // namespace pevrix::ScreenCapture
