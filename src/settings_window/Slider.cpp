/*
 * Maps a real-valued range onto whole slider positions from 0 to 1000 and back. Value changes go
 * out as moved(), except those made by showValue().
 */
#include "Slider.h"

#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

namespace pevrix {

Slider::Slider(double minimum, double maximum, int width, QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
    , m_min(minimum)
    , m_max(maximum) {
    setRange(0, steps);
    setFixedWidth(width);
    setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: rgba(255,255,255,40); border-radius: 2px; }"
        "QSlider::sub-page:horizontal { background: rgb(10,132,255); border-radius: 2px; }"
        "QSlider::sub-page:horizontal:disabled { background: rgba(255,255,255,60); }"
        "QSlider::handle:horizontal { background: white; width: 16px; margin: -6px 0; border-radius: 8px; "
        "}"));
    connect(this, &QSlider::valueChanged, this, [this] { emit moved(position()); });
}

double Slider::position() const {
    return m_min + (m_max - m_min) * value() / steps;
}

// Blocking signals keeps a shown value from coming back as a user's move. The maximum must exceed
// the minimum, as their difference is the divisor. Over 0.5 to 2, showing 1.0 gives step 333,
// which position() reads as 0.9995.
void Slider::showValue(double value) {
    const QSignalBlocker quiet(this);
    const double clamped = std::clamp(value, m_min, m_max);
    setValue(int(std::lround((clamped - m_min) / (m_max - m_min) * steps)));
}

} // namespace pevrix
