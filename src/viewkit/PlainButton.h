#pragma once

#include <QAbstractButton>
#include <functional>

namespace pevrix {

// A button without bezel or highlight of its own that reports a click through `action`; drawn by
// its children unless a subclass paints.
class PlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlainButton(std::function<void()> action, QWidget *parent = nullptr);

    std::function<void()> action;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
