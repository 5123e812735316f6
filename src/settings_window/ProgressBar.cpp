/*
 * Holds one fraction and paints it as a fill over a full-width track, repainting only when the
 * fraction changes.
 */
#include "ProgressBar.h"

#include "Switch.h"
#include "viewkit/Palette.h"

#include <QPainter>
#include <algorithm>

namespace pevrix {

ProgressBar::ProgressBar(int width, QWidget *parent)
    : QWidget(parent) {
    setFixedSize(width, 6);
}

void ProgressBar::setValue(double value) {
    // Clamped before the comparison, so 1.3 is stored as 1, and a full bar given 1.3 isn't
    // repainted.
    value = std::clamp(value, 0.0, 1.0);
    if (value == m_value) return;
    m_value = value;
    update();
}

void ProgressBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    painter.setBrush(Palette::white(0.12));
    painter.drawRoundedRect(track, 3, 3);
    if (m_value > 0) {
        painter.setBrush(Switch::onColour());
        painter.drawRoundedRect(QRectF(0, 0, track.width() * m_value, track.height()), 3, 3);
    }
}

} // namespace pevrix
