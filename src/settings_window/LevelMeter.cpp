#include "LevelMeter.h"

#include "overlay/ContinuousCorners.h"
#include "overlay/Palette.h"

#include <QPainter>

namespace pevrix {

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeter::setLevel(double level) {
    if (level == m_level) return;
    m_level = level;
    update();
}

int LevelMeter::litSegments(double level) {
    int lit = 0;
    for (int i = 0; i < segments; ++i)
        if (level > double(i) / segments) lit = i + 1;
    return lit;
}

QColor LevelMeter::segmentColour(int index, double level) {
    if (index >= litSegments(level)) return Palette::white(0.08);
    return index < 20 ? QColor(52, 199, 89) : QColor(255, 149, 0);
}

QString LevelMeter::statusText(double level) {
    return level > 0.15 ? QStringLiteral("Hearing you") : QStringLiteral("Say something…");
}

void LevelMeter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal spacing = 3;
    const qreal w = (width() - spacing * (segments - 1)) / segments;
    for (int i = 0; i < segments; ++i)
        painter.fillPath(continuousRoundedRect(QRectF(i * (w + spacing), 0, w, 14), 2),
                         segmentColour(i, m_level));
}

} // namespace pevrix
