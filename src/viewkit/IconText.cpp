/*
 * Measures a symbol and a text as one row and paints them. width() and paint() both rest on
 * textWidth(), so a box sized from the first fits what the second draws.
 */
#include "IconText.h"

#include "Symbols.h"

#include <QFontMetricsF>
#include <QPainter>

namespace pevrix {

qreal IconText::textWidth() const {
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal IconText::width() const {
    return iconSize + spacing + textWidth();
}

void IconText::paint(QPainter &painter, const QRectF &box, const QColor &iconColour,
                     const QColor &textColour) const {
    const qreal textW = textWidth();
    // With the text first, 40 wide, and a spacing of 6, the symbol starts 46 from the left edge.
    const qreal iconX = iconFirst ? box.left() : box.left() + textW + spacing;
    const qreal textX = iconFirst ? box.left() + iconSize + spacing : box.left();
    Symbols::draw(painter, QRectF(iconX, box.center().y() - iconSize / 2, iconSize, iconSize), icon, iconSize,
                  iconColour);
    painter.save();
    painter.setFont(font);
    painter.setPen(textColour);
    painter.drawText(QRectF(textX, box.top(), textW + 1, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    painter.restore();
}

} // namespace pevrix
