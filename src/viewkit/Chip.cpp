/*
 * Shows an icon and a text on a capsule background. IconText measures and paints the content; the
 * chip adds the padding and fixes its own size to the hint.
 */
#include "Chip.h"

#include "ContinuousCorners.h"
#include "Fonts.h"
#include "Palette.h"

#include <QPainter>
#include <cmath>

namespace pevrix {

Chip::Chip(const QString &icon, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_content{icon, text, 12.6, Fonts::ui(12.6, QFont::Medium), 7.2, true} {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const {
    // Rounding up keeps fractions from cutting the content: 28.8 becomes 29.
    return {int(std::ceil(m_content.width() + 2 * padding)), int(std::ceil(height))};
}

void Chip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsule(QRectF(rect())), Palette::pill());
    m_content.paint(painter, QRectF(rect()).adjusted(padding, 0, -padding, 0), Palette::white(0.48),
                    Palette::text());
}

} // namespace pevrix
