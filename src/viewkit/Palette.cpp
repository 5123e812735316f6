/*
 * Builds colours from floating-point components and hands out the overlay's named ones as shared
 * constants. The helper functions compute a new value on each call, while every accessor stamped
 * out by the macro keeps one colour in a function-local static and returns a reference to it.
 */
#include "Palette.h"

namespace pevrix::Palette {

QColor white(qreal opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}
QColor black(qreal opacity) {
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}
QColor srgb(qreal red, qreal green, qreal blue, qreal opacity) {
    return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity));
}

// Both end points lie on the top edge of the box, so the colour changes only from left to right.
// They are in the box's own coordinates, so paint with the same coordinate system.
QLinearGradient blueGradient(const QRectF &box) {
    QLinearGradient gradient(box.topLeft(), box.topRight());
    gradient.setColorAt(0, srgb(0.33, 0.52, 0.95));
    gradient.setColorAt(1, srgb(0.55, 0.75, 0.98));
    return gradient;
}

// The colour is built on the first call, not at program start, so another file's static
// initialiser, such as PillButton::look, can use it whatever the initialisation order.
#define PEVRIX_COLOUR(name, value)                                                                           \
    const QColor &name() {                                                                                   \
        static const QColor colour = value;                                                                  \
        return colour;                                                                                       \
    }

// The .0 keeps the division in floating point; 9 / 255 in integers would give 0.
PEVRIX_COLOUR(card, srgb(9 / 255.0, 14 / 255.0, 15 / 255.0, 0.68))
PEVRIX_COLOUR(stopInk, srgb(9 / 255.0, 14 / 255.0, 15 / 255.0, 0.9))
PEVRIX_COLOUR(chatBody, srgb(0.075, 0.08, 0.09, 0.94))
PEVRIX_COLOUR(historyBG, srgb(0.03, 0.03, 0.035, 0.94))
PEVRIX_COLOUR(rec, srgb(1, 0.3, 0.3))
PEVRIX_COLOUR(toolbar, black(0.13))
PEVRIX_COLOUR(inputBar, white(0.18))
PEVRIX_COLOUR(subBar, white(0.035))
PEVRIX_COLOUR(keycap, white(0.24))
PEVRIX_COLOUR(bubble, white(0.16))
PEVRIX_COLOUR(pill, white(0.07))
PEVRIX_COLOUR(ring, white(0.10))
PEVRIX_COLOUR(divider, white(0.08))
PEVRIX_COLOUR(text, white(0.9))
PEVRIX_COLOUR(icon, white(0.7))
PEVRIX_COLOUR(placeholder, white(0.5))
PEVRIX_COLOUR(faint, white(0.38))
PEVRIX_COLOUR(label, white(0.34))
PEVRIX_COLOUR(historyBar, white(0.05))
PEVRIX_COLOUR(rowSelected, white(0.12))
PEVRIX_COLOUR(iconTile, white(0.07))

#undef PEVRIX_COLOUR

} // namespace pevrix::Palette
