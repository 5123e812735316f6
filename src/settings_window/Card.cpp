/*
 * Stacks rows without gaps and paints a rounded background behind them, so padding and dividers
 * are up to the rows.
 */
#include "Card.h"

#include "SettingsStyle.h"
#include "viewkit/ContinuousCorners.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pevrix {

Card::Card(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// The layout makes the card the row's parent, so the row is deleted with the card.
void Card::add(QWidget *row) {
    m_layout->addWidget(row);
}

void Card::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), radius), SettingsStyle::card());
}

} // namespace pevrix
