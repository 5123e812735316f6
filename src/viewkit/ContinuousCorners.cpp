#include "ContinuousCorners.h"

#include <algorithm>

namespace pevrix {

namespace {

// Each corner is one cubic curve that starts `reach` × radius before the corner on both edges.
// The control points are chosen so that the curve passes the corner's diagonal where a circular
// arc of that radius would (1 − 1/√2 of the radius from the corner along each axis).
constexpr qreal preferredReach = 1.28;
constexpr qreal arcMidpoint = 0.29289321881;

qreal controlFor(qreal reach) {
    return (arcMidpoint - 0.125 * reach) / 0.375;
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius) {
    QPainterPath path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    if (rect.isEmpty()) return path;
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    if (radius >= half) return capsule(rect);
    // Near the capsule limit the corner shortens its reach towards a plain arc.
    const qreal reach = std::max(1.0, std::min(preferredReach, half / radius));
    const qreal d = reach * radius;
    const qreal c = controlFor(reach) * radius;
    const qreal l = rect.left(), r = rect.right(), t = rect.top(), b = rect.bottom();

    path.moveTo(l + d, t);
    path.lineTo(r - d, t);
    path.cubicTo(r - c, t, r, t + c, r, t + d);
    path.lineTo(r, b - d);
    path.cubicTo(r, b - c, r - c, b, r - d, b);
    path.lineTo(l + d, b);
    path.cubicTo(l + c, b, l, b - c, l, b - d);
    path.lineTo(l, t + d);
    path.cubicTo(l, t + c, l + c, t, l + d, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF &rect) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, half, half);
    return path;
}

} // namespace pevrix
