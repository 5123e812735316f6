#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;
class QRectF;

namespace pevrix {

// A symbol and a one-line text side by side, the content of chips and pill and footer buttons.
struct IconText {
    QString icon; // symbol name
    QString text;
    qreal iconSize; // the symbol's size in pixels
    QFont font;
    qreal spacing;
    bool iconFirst = true;

    qreal width() const;
    qreal textWidth() const;
    // Draws the row centred vertically in `box`, starting at its left edge.
    void paint(QPainter &painter, const QRectF &box, const QColor &iconColour,
               const QColor &textColour) const;
};

} // namespace pevrix
