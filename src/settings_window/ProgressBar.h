#pragma once

#include <QWidget>

namespace pevrix {

// A determinate progress bar: a rounded track filled from the left by `value` out of 1.
class ProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBar(int width, QWidget *parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }
    QSize sizeHint() const override { return {minimumWidth(), 6}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_value = 0;
};

} // namespace pevrix
