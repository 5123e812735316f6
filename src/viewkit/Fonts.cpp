/*
 * Builds the interface's fonts from sizes in pixels. ui, mono and icons all go through sized,
 * which registers the icon font if needed and converts the size to points.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

namespace pevrix::Fonts {

namespace {

const char *const iconFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

qreal logicalDpi() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a resolution that is not positive, 96 dpi stands in, which also
    // keeps the later division valid.
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

QFont sized(const QStringList &families, qreal pixels) {
    ensureLoaded();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointsFromPixels(pixels));
    return font;
}

} // namespace

void ensureLoaded() {
    // The initialiser of a static local runs once, so later calls skip the font lookup.
    static const bool loaded = [] {
        if (!QFontDatabase::families().contains(QStringLiteral("Material Icons")))
            QFontDatabase::addApplicationFont(QString::fromLatin1(iconFontFile));
        return true;
    }();
    Q_UNUSED(loaded);
}

qreal pointsFromPixels(qreal pixels) {
    // At 96 dpi, 12 pixels become 12 × 72 / 96 = 9 points.
    return pixels * 72.0 / logicalDpi();
}

QFont ui(qreal pixels, QFont::Weight weight) {
    QFont font = sized({QStringLiteral("Inter"), QStringLiteral("Noto Sans Devanagari"),
                        QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Sans")},
                       pixels);
    font.setWeight(weight);
    return font;
}

QFont mono(qreal pixels) {
    QFont font = sized({QStringLiteral("DejaVu Sans Mono")}, pixels);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont icons(qreal pixels) {
    return sized({QStringLiteral("Material Icons")}, pixels);
}

} // namespace pevrix::Fonts
