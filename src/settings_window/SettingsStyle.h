#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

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
// Prominent buttons: from (0.33, 0.52, 0.95) at the leading edge to (0.55, 0.75, 0.98) at the trailing.
QLinearGradient blueGradient(const QRectF &box);

} // namespace SettingsStyle
} // namespace pevrix
