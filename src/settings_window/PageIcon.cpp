/*
 * Scales everything from the one size given at construction: the widget's fixed extent, the corner
 * radius and the symbol.
 */
#include "PageIcon.h"

#include "viewkit/ContinuousCorners.h"
#include "viewkit/Symbols.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

namespace pevrix {

PageIcon::PageIcon(const QString &icon, const QColor &colour, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_colour(colour)
    , m_size(size) {
    setFixedSize(sizeHint());
}

QSize PageIcon::sizeHint() const {
    // Rounded up so that a fractional size isn't clipped: 22.5 gives a 23 by 23 widget, while
    // paintEvent still draws the tile 22.5 wide.
    return {int(std::ceil(m_size)), int(std::ceil(m_size))};
}

void PageIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, m_size, m_size);
    // A light-to-dark vertical shading of the one colour.
    QLinearGradient gradient(box.topLeft(), box.bottomLeft());
    gradient.setColorAt(0, m_colour.lighter(112));
    gradient.setColorAt(1, m_colour.darker(112));
    painter.fillPath(continuousRoundedRect(box, cornerRadius(m_size)), gradient);
    Symbols::draw(painter, box, m_icon, symbolSize(m_size), Qt::white);
}

} // namespace pevrix
