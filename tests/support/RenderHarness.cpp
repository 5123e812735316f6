/*
 * Turns widgets into opaque pictures, keeps them as files and measures their pixels. The checks
 * share one measure of colour difference, so a tolerance means the same in each of them.
 */
#include "RenderHarness.h"

#include "viewkit/Snapshot.h"

#include <QDir>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

namespace pevrix::test {

namespace {

// The largest difference on one channel, alpha left out: (40, 42, 46) against (43, 42, 40) gives
// 6.
int distance(const QColor &a, const QColor &b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

} // namespace

void PaintedWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_paint) m_paint(painter, QRectF(rect()));
}

QColor backdrop() {
    return QColor(40, 42, 46);
}

QString outputPath(const QString &name) {
    QString folder = qEnvironmentVariable("PEVRIX_TEST_OUTPUT");
    if (folder.isEmpty()) folder = QDir::temp().filePath(QStringLiteral("pevrix-test-output"));
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

// A failed write marks the test as failed but lets it go on, so the pixel checks still run.
void keep(const QImage &image, const QString &name) {
    EXPECT_TRUE(Snapshot::save(image, outputPath(name)))
        << "could not write " << outputPath(name).toStdString();
}

QImage renderWidget(QWidget *widget, const QString &name, QSize size) {
    const QImage picture = Snapshot::onBackdrop(Snapshot::render(widget, size), backdrop());
    keep(picture, name);
    return picture;
}

// Source-over blending per channel, with the result opaque: white at alpha 128 (about 0.502) over
// a red of 40 gives 128 + 19.9, rounded to 148.
QColor over(const QColor &fill, const QColor &under) {
    const qreal a = fill.alphaF();
    auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1 - a))); };
    return QColor(mix(fill.red(), under.red()), mix(fill.green(), under.green()),
                  mix(fill.blue(), under.blue()));
}

::testing::AssertionResult pixelNear(const QImage &image, QPoint at, const QColor &expected, int tolerance) {
    // A point outside is reported as a failure with the picture's size, before any pixel is read.
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure() << "(" << at.x() << "," << at.y() << ") is outside the "
                                             << image.width() << "×" << image.height() << " picture";
    const QColor actual = image.pixelColor(at);
    if (distance(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << at.x() << "," << at.y() << ") is " << actual.name().toStdString() << ", expected "
           << expected.name().toStdString() << " ± " << tolerance;
}

// Uniting with a null rectangle gives the other one, so the first differing pixel sets the bounds,
// and a picture without ink returns a null rectangle.
QRect inkBounds(const QImage &image, const QColor &background, int tolerance) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (distance(image.pixelColor(x, y), background) > tolerance) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool hasInk(const QImage &image, const QRect &area, const QColor &background, int tolerance) {
    // Clipping keeps the reads inside the picture. An area wholly outside it leaves an empty
    // rectangle, whose bottom lies above its top, so the answer is false.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (distance(image.pixelColor(x, y), background) > tolerance) return true;
    return false;
}

} // namespace pevrix::test
