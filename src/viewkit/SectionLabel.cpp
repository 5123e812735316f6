/*
 * Draws a short caption in capitals and sizes itself to fit. sizeHint() and paintEvent() share
 * font() and the same upper-casing, so the measured text is the drawn text; change them together.
 * text() still returns the caption as it was given.
 */
#include "SectionLabel.h"

#include "Fonts.h"
#include "Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pevrix {

SectionLabel::SectionLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont SectionLabel::font() {
    QFont font = Fonts::ui(10.8, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

QSize SectionLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so that a fractional width is not cut off.
    return {int(std::ceil(metrics.horizontalAdvance(m_text.toUpper()))), int(std::ceil(metrics.height()))};
}

void SectionLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Palette::label());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text.toUpper());
}

} // namespace pevrix
