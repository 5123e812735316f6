#pragma once

#include <QPainterPath>
#include <QRectF>

namespace pevrix {

// Rounded rectangles whose corners ease into the straight edges instead of meeting them with
// a circular arc. A radius of at least half the shorter side gives a capsule.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);
QPainterPath capsule(const QRectF &rect);

} // namespace pevrix
