#pragma once

class QWidget;

namespace pevrix::UserActivation {

// A global hot key's press is taken by its grab before Qt sees it, so Qt's notion of the user's
// last action stays old and the window manager refuses focus to a window the press opens. This
// remembers the time of each key press on the root window (call once, after the grabs' filter is
// installed, so it sees the presses first) ...
void watchKeyPresses();

// ... and `activate` shows `window`, raises it and asks the window manager to focus it as the
// user's own action at that time. Off X11 it only raises and activates the window.
void activate(QWidget *window);

} // namespace pevrix::UserActivation
