#include "platform/DigestCache.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

QImage noise(QSize size, QImage::Format format, quint32 seed) {
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, 0xff000000u | random.bounded(0x1000000u));
    return image.convertToFormat(format);
}

// `image` with the pixels of `part` of `from` put at `at`.
QImage pasted(QImage image, const QImage &from, const QRect &part, QPoint at) {
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            image.setPixel(at.x() + x, at.y() + y, from.pixel(part.x() + x, part.y() + y));
    return image;
}

// `image` with the pixel at `at` inverted.
QImage inverted(QImage image, QPoint at) {
    image.setPixel(at, image.pixel(at) ^ 0x00ffffffu);
    return image;
}

} // namespace

// A part's key is that of its pixels as they came (their format and the resolution read at): the
// same pixels anywhere give the same key, and any other pixel, format or resolution another one.
TEST(DigestCache, APartsKeyIsThatOfItsOwnPixelsFormatAndResolution) {
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_Grayscale8, QImage::Format_RGB888}) {
        const QImage a = noise({64, 48}, format, 1);
        const QImage b = noise({64, 48}, format, 2);
        const QRect part(8, 4, 20, 10);
        // Around the part, the columns either side and the rows above and below changed.
        const QImage around = pasted(b, a, part, part.topLeft());
        struct Case {
            const char *what;
            QImage image;
            QRect part;
            int resolution;
            bool same;
        } cases[] = {
            {"the same part read again", a, part, 300, true},
            {"the same pixels with others around them", around, part, 300, true},
            {"the same pixels elsewhere in another picture",
             pasted(b, a, part, {37, 30}),
             {37, 30, 20, 10},
             300,
             true},
            {"same size, one column to the right", a, part.translated(1, 0), 300, false},
            {"same size, one column to the left", a, part.translated(-1, 0), 300, false},
            {"same size, one row down", a, part.translated(0, 1), 300, false},
            {"same size, far to the right", a, part.translated(30, 0), 300, false},
            {"one pixel changed at the part's left edge", inverted(a, part.topLeft()), part, 300, false},
            {"one pixel changed at the part's right edge", inverted(a, part.bottomRight()), part, 300, false},
            {"another format of the same picture",
             a.convertToFormat(format == QImage::Format_RGB32 ? QImage::Format_ARGB32 : QImage::Format_RGB32),
             part, 300, false},
            {"another resolution", a, part, 150, false},
        };
        const QByteArray key = pixelDigest(a, part, 300, nullptr);
        for (const Case &c : cases) {
            EXPECT_EQ(pixelDigest(c.image, c.part, c.resolution, nullptr) == key, c.same)
                << c.what << " (format " << int(format) << ")";
        }
    }
}
