#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

namespace pevrix {

// The overlay's named colours. Every overlay view takes its colours from here.
namespace Palette {

const QColor &card();        // panel tint on every screen but the history
const QColor &stopInk();     // the square in the stop button
const QColor &chatBody();    // body background on every screen but the history
const QColor &historyBG();   // panel tint on the history screen
const QColor &rec();         // the live dot; error status at 0.9
const QColor &toolbar();     // toolbar and saved-session footer
const QColor &inputBar();    // question bar
const QColor &subBar();      // transcript sub-bar
const QColor &keycap();      // key-cap badges
const QColor &bubble();      // question bubble and screenshot pill
const QColor &pill();        // pills and chips
const QColor &ring();        // panel border while visible to screen sharing
const QColor &divider();     // vertical dividers in the bottom bars
const QColor &text();        // main text
const QColor &icon();        // icons and secondary text
const QColor &placeholder(); // prompts of the text fields
const QColor &faint();       // hints, status, empty-state texts
const QColor &label();       // section labels and live-caption speakers
const QColor &historyBar();  // the history screen's top and bottom bars
const QColor &rowSelected(); // the selected history row
const QColor &iconTile();    // history row icon tiles

// Pure white or black at an opacity, and an sRGB colour from 0…1 components.
QColor white(qreal opacity);
QColor black(qreal opacity);
QColor srgb(qreal red, qreal green, qreal blue, qreal opacity = 1);
// Prominent buttons: from (0.33, 0.52, 0.95) at the leading edge to (0.55, 0.75, 0.98) at the trailing.
QLinearGradient blueGradient(const QRectF &box);

} // namespace Palette
} // namespace pevrix
