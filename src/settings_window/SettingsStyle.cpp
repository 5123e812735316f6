/*
 * Each colour is a function-local static, built on the first call and returned by reference to the
 * same object from then on.
 */
#include "SettingsStyle.h"

#include "viewkit/Palette.h"

namespace pevrix::SettingsStyle {

const QColor &window() {
    static const QColor colour = Palette::srgb(0.165, 0.165, 0.165);
    return colour;
}
const QColor &sidebar() {
    static const QColor colour = Palette::srgb(0.20, 0.20, 0.20);
    return colour;
}
// Returns the sidebar's own colour object, so changing the sidebar's grey changes the cards with
// it.
const QColor &card() {
    return sidebar();
}
const QColor &selected() {
    static const QColor colour = Palette::white(0.09);
    return colour;
}
const QColor &separator() {
    static const QColor colour = Palette::white(0.07);
    return colour;
}
const QColor &secondary() {
    static const QColor colour = Palette::white(0.55);
    return colour;
}
const QColor &tertiary() {
    static const QColor colour = Palette::white(0.38);
    return colour;
}

const QColor &link() {
    static const QColor colour = Palette::srgb(0.4, 0.65, 1.0);
    return colour;
}

} // namespace pevrix::SettingsStyle
