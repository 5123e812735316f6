#pragma once

#include <QPainterPath>
#include <QRectF>

namespace pevrix {

// The question bubble's outline: a rounded box whose bottom-right corner (the tail) is sharper.
struct BubbleShape {
    qreal radius;
    qreal tail;

    struct Radii {
        qreal corner; // top-left, top-right and bottom-left
        qreal tail;   // bottom-right
    };
    // corner = min(half the height, radius); tail = min(corner, tail). The width limits neither.
    Radii radii(const QRectF &rect) const;
    QPainterPath path(const QRectF &rect) const;
};

} // namespace pevrix
