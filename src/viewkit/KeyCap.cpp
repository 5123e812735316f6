/*
 * Sizes and paints a badge whose measures all scale with one size. contentWidth() measures the
 * content, capSize() adds the padding, and sizeHint() rounds the result up to whole pixels.
 * paintEvent() fills the widget's whole rectangle and centres the content in it.
 */
#include "KeyCap.h"

#include "ContinuousCorners.h"
#include "Fonts.h"
#include "Palette.h"
#include "Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace pevrix {

KeyCap::KeyCap(qreal size, Content content, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_content(std::move(content)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF KeyCap::capSize(qreal size, qreal contentWidth) {
    // At size 20, content 10 wide needs 22 and gets the minimum of 28, a square; content 30 wide
    // gives 42 by 28.
    return {std::max(1.4 * size, contentWidth + 0.6 * size), 1.4 * size};
}

qreal KeyCap::contentWidth() const {
    switch (m_content.kind) {
    case Content::Text:
        return QFontMetricsF(Fonts::ui(0.6 * m_size, QFont::DemiBold)).horizontalAdvance(m_content.value);
    case Content::Symbol:
        return m_content.symbolSize > 0 ? m_content.symbolSize : 0.6 * m_size;
    case Content::Drawing:
        return m_content.drawingSize.width();
    }
    // Reached only when kind holds a value outside the enum.
    return 0;
}

QSize KeyCap::sizeHint() const {
    const QSizeF cap = capSize(m_size, contentWidth());
    return {int(std::ceil(cap.width())), int(std::ceil(cap.height()))};
}

void KeyCap::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    painter.fillPath(continuousRoundedRect(box, 0.3 * m_size), Palette::keycap());
    switch (m_content.kind) {
    case Content::Text:
        // Must stay the font contentWidth() measures with, or the text no longer matches the cap's
        // width.
        painter.setFont(Fonts::ui(0.6 * m_size, QFont::DemiBold));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, m_content.value);
        break;
    case Content::Symbol: {
        const qreal side = m_content.symbolSize > 0 ? m_content.symbolSize : 0.6 * m_size;
        Symbols::draw(painter, box, m_content.value, side, Qt::white);
        break;
    }
    case Content::Drawing: {
        const QSizeF s = m_content.drawingSize;
        // Calling an empty std::function throws, so a drawing without a painter leaves the cap
        // blank.
        if (m_content.draw)
            m_content.draw(painter, QRectF(box.center().x() - s.width() / 2,
                                           box.center().y() - s.height() / 2, s.width(), s.height()));
        break;
    }
    }
}

} // namespace pevrix
