/*
 * Paints a checkable button as a capsule and a knob, with QAbstractButton keeping the state and
 * handling the clicks. The static width and height hide QWidget's functions of the same names, so
 * the painting follows these constants and not the widget's real size.
 */
#include "Switch.h"

#include "viewkit/Palette.h"

#include <QPainter>

namespace pevrix {

QColor Switch::onColour() {
    return Palette::srgb(0.04, 0.52, 1.0);
}

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

void Switch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0.5, 0.5, width - 1, height - 1);
    painter.setOpacity(isEnabled() ? 1 : 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? onColour() : Palette::white(0.16));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = height - 4;
    // The knob is 18 across, so x is 2 when off and 38 - 2 - 18 = 18 when on, a margin of 2 at
    // either end.
    const qreal x = isChecked() ? width - 2 - knob : 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, 2, knob, knob));
}

} // namespace pevrix
