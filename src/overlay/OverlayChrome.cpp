/*
 * Draws the panel's edge in the panel's own coordinates, for the view itself and for the covers
 * lying over its bars. Both paint through one OverlayChrome and so share its paths and pen, which
 * are built again when paint() is given a size other than the stored one.
 */
#include "OverlayChrome.h"

#include "viewkit/ContinuousCorners.h"
#include "viewkit/Palette.h"

#include <QPaintEvent>
#include <QPainter>

namespace pevrix {

QPainterPath overlayShape(const QRectF &rect) {
    return continuousRoundedRect(rect, kOverlayRadius);
}

void OverlayChrome::setDotted(bool on) {
    if (on == m_dotted) return;
    m_dotted = on;
    // An empty stored size makes the next paint() rebuild the ring and the pen, even if the
    // panel's size stayed the same.
    m_size = QSize();
}

void OverlayChrome::paint(QPainter &painter, const QSize &size, const QRect &dirty) {
    // In a 400 by 300 panel a dirty rectangle within (2, 2, 396, 296) returns here.
    if (QRect(QPoint(), size).adjusted(2, 2, -2, -2).contains(dirty)) return;
    if (m_size != size) build(size);
    painter.save();
    painter.setClipRect(dirty);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(m_outside, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(m_pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(m_ring);
    painter.restore();
}

void OverlayChrome::build(const QSize &size) {
    m_size = size;
    const QRectF box(0, 0, size.width(), size.height());
    QPainterPath all;
    all.addRect(box);
    m_outside = all.subtracted(overlayShape(box));
    if (m_dotted) {
        m_pen = QPen(Palette::white(0.42), 1.5, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
        m_pen.setMiterLimit(10);
        // Qt counts dashes in line widths.
        m_pen.setDashPattern({0.5 / 1.5, 5 / 1.5});
    } else {
        m_pen = QPen(Palette::ring(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    }
    // Half the pen's width keeps the whole stroke inside the box: a 1.5 pen gives an inset of 0.75
    // and a radius of 13.65.
    const qreal inset = m_pen.widthF() / 2;
    m_ring = continuousRoundedRect(box.adjusted(inset, inset, -inset, -inset), kOverlayRadius - inset);
}

EdgeCover::EdgeCover(OverlayChrome &chrome, QWidget *parent)
    : QWidget(parent)
    , m_chrome(chrome) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EdgeCover::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    // The painter moves back by pos() and the dirty rectangle forward by it, so both are in the
    // panel's coordinates.
    painter.translate(-pos());
    m_chrome.paint(painter, parentWidget()->size(), event->rect().translated(pos()));
}

} // namespace pevrix
