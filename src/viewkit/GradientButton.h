#pragma once

#include "viewkit/PlainButton.h"

namespace pevrix {

// A full-width button of white text on the blue gradient; it works from the keyboard too.
class GradientButton : public PlainButton {
    Q_OBJECT
public:
    GradientButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
