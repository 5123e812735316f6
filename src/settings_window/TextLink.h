#pragma once

#include "viewkit/PlainButton.h"

namespace pevrix {

// A link-style button: its title alone, in the link colour at 12 points, without a bezel.
class TextLink : public PlainButton {
    Q_OBJECT
public:
    TextLink(const QString &title, std::function<void()> action, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
