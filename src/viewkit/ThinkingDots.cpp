/*
 * Draws the dots from the clock alone: the timer only asks for repaints, and each paint works out
 * the lit dot anew, so a late tick cannot shift the sequence.
 */
#include "ThinkingDots.h"

#include "Instant.h"
#include "Palette.h"

#include <QPainter>
#include <QTimeZone>
#include <cmath>

namespace pevrix {

ThinkingDots::ThinkingDots(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

int ThinkingDots::phase(const QDateTime &now) {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const double seconds = reference.msecsTo(now) / 1000.0;
    // Rounds down also before 2001; 1 s gives 1 / 0.35 = 2.86, so 2.
    const auto periods = static_cast<long long>(std::floor(seconds / (tickMs / 1000.0)));
    // The C++ remainder keeps the sign: -1 % 3 is -1, and (-1 + 3) % 3 gives 2.
    return int(((periods % 3) + 3) % 3);
}

QSize ThinkingDots::sizeHint() const {
    // 3 * 5 + 2 * 4 = 23 wide, 14 high.
    return {int(3 * dot + 2 * gap), int(rowHeight)};
}

void ThinkingDots::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int lit = phase();
    const qreal y = (height() - dot) / 2;
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(Palette::white(i == lit ? 0.9 : 0.3));
        painter.drawEllipse(QRectF(i * (dot + gap), y, dot, dot));
    }
}

// Redraws only while on screen, and never while steps are instant.
void ThinkingDots::showEvent(QShowEvent *) {
    if (!Instant::enabled()) m_tick.start();
}
void ThinkingDots::hideEvent(QHideEvent *) {
    m_tick.stop();
}

} // namespace pevrix
