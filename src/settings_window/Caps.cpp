/*
 * Lays out and paints key caps. capRects() computes the boxes for both sizeHint() and
 * paintEvent(), so the space asked for matches what is drawn.
 */
#include "Caps.h"

#include "store/Graphemes.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pevrix {

namespace {
// Shared by measuring and painting; with two different fonts the labels would no longer fit their
// caps.
QFont capFont() {
    return Fonts::ui(13, QFont::Medium);
}
} // namespace

Caps::Caps(const QStringList &caps, QWidget *parent)
    : QWidget(parent)
    , m_caps(caps) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF Caps::capSize(const QString &label, qreal labelWidth) {
    // A single character 10 wide gets a 26 square; a longer label 30 wide gets 30 + 12 = 42.
    const qreal pad = Graphemes::count(label) > 1 ? padding : 0;
    return {std::max(side, labelWidth + 2 * pad), side};
}

QList<QRectF> Caps::capRects() const {
    const QFontMetricsF metrics(capFont());
    QList<QRectF> rects;
    const qreal top = (height() - side) / 2;
    qreal x = 0;
    for (const QString &label : m_caps) {
        const QSizeF size = capSize(label, metrics.horizontalAdvance(label));
        // Centres the caps vertically, but starts at 0 when the widget is lower than a cap.
        rects.append(QRectF(QPointF(x, std::max<qreal>(0, top)), size));
        x += size.width() + spacing;
    }
    return rects;
}

QSize Caps::sizeHint() const {
    const QList<QRectF> rects = capRects();
    if (rects.isEmpty()) return {0, 0};
    // The last box's right edge leaves out the trailing gap: two 26-wide caps end at 56, not 60.
    return {int(std::ceil(rects.back().right())), int(side)};
}

void Caps::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(capFont());
    const QList<QRectF> rects = capRects();
    for (int i = 0; i < rects.size(); ++i) {
        painter.fillPath(continuousRoundedRect(rects[i], radius), Palette::white(0.07));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rects[i], Qt::AlignCenter, m_caps[i]);
    }
}

} // namespace pevrix
