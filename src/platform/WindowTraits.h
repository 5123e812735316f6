#pragma once

class QPoint;
class QWidget;

namespace pevrix::WindowTraits {

// X11 cannot keep a window out of screen sharing or recordings.
constexpr bool canHideFromCapture() {
    return false;
}

// Keeps `window` above normal windows (_NET_WM_STATE_ABOVE) and on every desktop (_STICKY).
// Works before and after the window is shown, and survives hiding and showing it again.
void setAlwaysOnTop(QWidget *window, bool on);

// The stand-in for "hidden from screen sharing": while on, the window stays out of the taskbar
// and the pager (_NET_WM_STATE_SKIP_TASKBAR, _SKIP_PAGER). Every Pevrix window calls this with
// the "hideFromScreenShare" preference when it opens and when the preference changes.
void applyHideFromScreenShare(QWidget *window, bool hide);

// Whether a compositing manager runs (the owner of _NET_WM_CM_S0); translucency and window
// opacity depend on it.
bool compositorActive();

// Some window managers report a frameless window at the origin of the frame they put it in when
// they map it, and Qt believes them: the window's next resize then moves it to the screen's corner.
// Takes a shown frameless window's position from the X server when Qt's differs.
void syncPosition(QWidget *window);

// Some window managers also place a frameless window anew, now and then, when it is shown again
// after being hidden. For a short while after `window` was shown, a move to anywhere but `topLeft`
// is undone. (A move the program itself makes in that while is undone too.)
void holdPlaceOnceShown(QWidget *window, QPoint topLeft);

} // namespace pevrix::WindowTraits
