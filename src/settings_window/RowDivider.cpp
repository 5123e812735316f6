/*
 * Draws a separator line that leaves the indent at its left blank.
 */
#include "RowDivider.h"

#include "SettingsStyle.h"

#include <QPainter>

namespace pevrix {

RowDivider::RowDivider(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // At widths below the indent of 64 the line's length is 0, not negative.
    painter.fillRect(QRect(indent, 0, std::max(0, width() - indent), 1), SettingsStyle::separator());
}

} // namespace pevrix
