#pragma once

#include <QColor>

namespace pevrix {

// The settings window's colours.
namespace SettingsStyle {

const QColor &window();    // window background
const QColor &sidebar();   // sidebar panel
const QColor &card();      // cards, header card, navigation capsule
const QColor &selected();  // selected sidebar row
const QColor &separator(); // separator lines
const QColor &secondary(); // secondary texts and symbols
const QColor &tertiary();  // footnotes, the sidebar's footer mark
const QColor &link();      // link-style buttons

} // namespace SettingsStyle
} // namespace pevrix
