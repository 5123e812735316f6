#pragma once

#include "viewkit/PlainButton.h"

namespace pevrix {

// The settings window's small button: a one-line title that is never truncated, on a soft grey
// fill or, when prominent, the blue gradient.
class SoftButton : public PlainButton {
    Q_OBJECT
public:
    SoftButton(const QString &title, bool prominent, std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int height = 30;
    static constexpr qreal padding = 14;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_prominent;
};

} // namespace pevrix
