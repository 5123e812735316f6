#include "WindowTraits.h"

#include <QWidget>

namespace pevrix::WindowTraits {

// First form: window flags only. The X11 states are set through EWMH in the full version.
void setAlwaysOnTop(QWidget *window, bool on) {
    if (!window) return;
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void applyHideFromScreenShare(QWidget *window, bool hide) {
    if (!window) return;
    Q_UNUSED(hide);
}

bool compositorActive() { return false; }

} // namespace pevrix::WindowTraits
