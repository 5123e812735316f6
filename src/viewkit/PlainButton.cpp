#include "PlainButton.h"

namespace pevrix {

PlainButton::PlainButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , action(std::move(action)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // Labels inside keep their own text colour: a button's role would give them the button text's.
    setBackgroundRole(QPalette::Window);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->action) this->action();
    });
}

void PlainButton::paintEvent(QPaintEvent *) {}

} // namespace pevrix
