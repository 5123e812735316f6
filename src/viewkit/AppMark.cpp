/*
 * Draws the logo glyph in one colour. The widget's paintEvent hands its size and colour to the
 * static paint, which also works on any other painter.
 */
#include "AppMark.h"

#include "ContinuousCorners.h"

#include <QPainter>
#include <algorithm>

namespace pevrix {

AppMark::AppMark(QWidget *parent)
    : QWidget(parent) {}

void AppMark::setColour(const QColor &colour) {
    m_colour = colour;
    update();
}

void AppMark::paint(QPainter &painter, const QSizeF &canvas, const QColor &colour) {
    const qreal s = std::min(canvas.width(), canvas.height()) / 44.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(s, s);
    QPen ring(colour, 6);
    // The stroke is centred on the ellipse, so the ring's right side spans x 27 to 33, exactly the
    // bar's width.
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(4, 13, 26, 26));
    painter.setPen(Qt::NoPen);
    painter.fillPath(continuousRoundedRect(QRectF(27, 13, 6, 26), 3), colour);
    const QPointF sparkle[] = {{35, 2}, {37, 7}, {42, 9}, {37, 11}, {35, 16}, {33, 11}, {28, 9}, {33, 7}};
    painter.setBrush(colour);
    painter.drawPolygon(sparkle, 8, Qt::WindingFill);
    painter.restore();
}

void AppMark::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paint(painter, size(), m_colour);
}

} // namespace pevrix
