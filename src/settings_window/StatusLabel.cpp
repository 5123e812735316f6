/*
 * Draws the tick and the word by hand in one fixed-size widget. sizeHint() and paintEvent() share
 * one layout, a 15 wide symbol, a gap of 5 and text from x = 20, so they have to change together.
 */
#include "StatusLabel.h"

#include "viewkit/Fonts.h"
#include "viewkit/Symbols.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pevrix {

QColor StatusLabel::green() {
    return QColor(48, 209, 88);
}

StatusLabel::StatusLabel(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusLabel::sizeHint() const {
    // Rounded up so the last letter is not cut: a word 47.3 wide gives 67.3, hence 68.
    return {int(std::ceil(15 + 5 + QFontMetricsF(Fonts::ui(13)).horizontalAdvance(m_text))), 20};
}

void StatusLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, QRectF(0, 2.5, 15, 15), QStringLiteral("checkmark.circle.fill"), 15, green());
    painter.setFont(Fonts::ui(13));
    painter.setPen(green());
    painter.drawText(QRectF(20, 0, width() - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace pevrix
