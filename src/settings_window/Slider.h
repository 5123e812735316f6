#pragma once

#include <QSlider>

namespace pevrix {

// A continuous horizontal slider over [minimum, maximum] in fine steps. The user's moves arrive
// through `moved(double)`; showValue() only shows a value.
class Slider : public QSlider {
    Q_OBJECT
public:
    Slider(double minimum, double maximum, int width, QWidget *parent = nullptr);
    double position() const;
    void showValue(double value);

    static constexpr int steps = 1000;

signals:
    void moved(double value);

private:
    double m_min, m_max;
};

} // namespace pevrix
