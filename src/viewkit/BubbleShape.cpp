/*
 * Builds the bubble's outline clockwise from the top-left corner. path takes its corner sizes from
 * radii, which limits them first.
 */
#include "BubbleShape.h"

#include <algorithm>

namespace pevrix {

BubbleShape::Radii BubbleShape::radii(const QRectF &rect) const {
    // With radius 18, a height of 30 gives 15, and a negative radius gives 0.
    const qreal r = std::max<qreal>(0, std::min(rect.height() / 2, radius));
    return {r, std::max<qreal>(0, std::min(r, tail))};
}

QPainterPath BubbleShape::path(const QRectF &rect) const {
    const auto [r, t] = radii(rect);
    const qreal l = rect.left(), ri = rect.right(), top = rect.top(), b = rect.bottom();
    QPainterPath path;
    // Each corner is a quarter circle tangent to the two edges that meet there.
    path.moveTo(l + r, top);
    path.lineTo(ri - r, top);
    // Qt measures angles counter-clockwise from three o'clock, so a sweep of -90 turns clockwise.
    path.arcTo(QRectF(ri - 2 * r, top, 2 * r, 2 * r), 90, -90);
    path.lineTo(ri, b - t);
    path.arcTo(QRectF(ri - 2 * t, b - 2 * t, 2 * t, 2 * t), 0, -90);
    path.lineTo(l + r, b);
    path.arcTo(QRectF(l, b - 2 * r, 2 * r, 2 * r), 270, -90);
    path.lineTo(l, top + r);
    path.arcTo(QRectF(l, top, 2 * r, 2 * r), 180, -90);
    return path;
}

} // namespace pevrix
