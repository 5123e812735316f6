/*
 * Sets up a fixed-height button that stretches sideways, then paints background, label and focus
 * ring in that order, so the ring lies on top.
 */
#include "WhiteButton.h"

#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/KeyboardButton.h"

#include <QPainter>

namespace pevrix {

WhiteButton::WhiteButton(std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent) {
    setFont(Fonts::ui(14, QFont::DemiBold));
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    new KeyboardPress(this);
}

void WhiteButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 12), Qt::white);
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    // The ring's path is inset by 2 and its radius drops from 12 to 10, which keeps its corners
    // parallel to the button's.
    paintFocusRing(painter, *this, continuousRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 10),
                   QColor(0, 0, 0, 140));
}

} // namespace pevrix
