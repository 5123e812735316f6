#pragma once

#include "viewkit/PlainButton.h"

namespace pevrix {

// Black text on a white rounded rectangle, as wide as its column; it works from the keyboard too.
class WhiteButton : public PlainButton {
    Q_OBJECT
public:
    explicit WhiteButton(std::function<void()> action, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
