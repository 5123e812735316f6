/*
 * Draws a row of segments that glides towards the latest level. setLevel records the target and
 * animates the drawn value from where it stands; each animation step stores that value and asks
 * for a repaint, and painting takes its colours from the drawn value, not the target.
 */
#include "LevelMeter.h"

#include "viewkit/ContinuousCorners.h"
#include "viewkit/Palette.h"

#include <QPainter>
#include <QVariantAnimation>

namespace pevrix {

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent) {
    setFixedHeight(14);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(80);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
}

void LevelMeter::setLevel(double level) {
    if (level == m_level) return;
    m_level = level;
    // Stopped before anything else, so an old run can't overwrite the value set below; a hidden
    // meter skips the animation and jumps to the level.
    m_animation->stop();
    if (!isVisible()) {
        m_shown = level;
        update();
        return;
    }
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(level);
    m_animation->start();
}

int LevelMeter::litSegments(double level) {
    int lit = 0;
    // For 0.5 this gives 12, since 0.5 is above 11/24 but not above 12/24; a level of 0 lights
    // none.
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
    // The 23 gaps come off first: at a width of 240, (240 - 69) / 24 makes each segment 7.125
    // wide.
    const qreal w = (width() - spacing * (segments - 1)) / segments;
    for (int i = 0; i < segments; ++i)
        painter.fillPath(continuousRoundedRect(QRectF(i * (w + spacing), 0, w, 14), 2),
                         segmentColour(i, m_shown));
}

} // namespace pevrix
