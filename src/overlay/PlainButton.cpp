/*
 * Clicks run whatever callback `action` holds at that moment, if any, and clicking takes no
 * keyboard focus.
 */
#include "PlainButton.h"

namespace pevrix {

PlainButton::PlainButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , action(std::move(action)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (this->action) this->action();
    });
}

} // namespace pevrix
