// Draws the application icon at each size into <folder>/hicolor/<n>x<n>/apps/app.pevrix.overlay.png.
#include "viewkit/AppMark.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

int main(int argc, char **argv) {
    // Set before the application is made, since Qt chooses its platform plugin then; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make-icons FOLDER SIZE...\n");
        return 2;
    }
    for (const QString &text : args.mid(2)) {
        // Text that is not a number gives 0, so the size check refuses it too. Icons already
        // written for earlier sizes stay.
        const int size = text.toInt();
        if (size < 16) return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The painter lives in its own scope, so it has finished with the image before the
            // image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The white mark on a dark rounded tile, so it shows on light and dark desktops.
            QPainterPath tile;
            tile.addRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
            painter.fillPath(tile, QColor(0x1c, 0x1c, 0x22));
            // The margin is taken from both sides: at 100 pixels the inset is 16 and the mark is
            // 68 wide.
            const qreal inset = size * 0.16;
            painter.translate(inset, inset);
            pevrix::AppMark::paint(painter, QSizeF(size - 2 * inset, size - 2 * inset), Qt::white);
        }
        // One argument fills both places of %2, so 48 gives 48x48.
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(args.at(1)).arg(size);
        if (!QDir().mkpath(folder) ||
            !image.save(folder + QStringLiteral("/app.pevrix.overlay.png"), "PNG")) {
            std::fprintf(stderr, "make-icons: can't write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
