#pragma once

#include <QString>

namespace pevrix {

// The kind of graphical session the program runs in. Global hot keys and screenshots of other
// programs work only in a plain X11 session: an X client under a Wayland compositor (XWayland)
// sees only the other X clients.
enum class SessionKind { X11, XWayland, Wayland, Other };

// The session of this process: Qt's platform plugin, then the desktop's session variables.
SessionKind sessionKind();
// The rule behind it: `platformName` is Qt's plugin ("xcb", "wayland", "offscreen"…),
// `sessionType` $XDG_SESSION_TYPE and `waylandDisplay` $WAYLAND_DISPLAY.
SessionKind sessionKind(const QString &platformName, const QString &sessionType,
                        const QString &waylandDisplay);

} // namespace pevrix
