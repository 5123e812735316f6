#include "SessionKind.h"

#include <QGuiApplication>

namespace pevrix {

SessionKind sessionKind(const QString &platformName, const QString &sessionType,
                        const QString &waylandDisplay) {
    if (platformName.startsWith(QLatin1String("wayland"))) return SessionKind::Wayland;
    if (platformName != QLatin1String("xcb")) return SessionKind::Other;
    if (!waylandDisplay.isEmpty() || sessionType == QLatin1String("wayland")) return SessionKind::XWayland;
    return SessionKind::X11;
}

SessionKind sessionKind() {
    return sessionKind(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"),
                       qEnvironmentVariable("WAYLAND_DISPLAY"));
}

} // namespace pevrix
