#pragma once

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QRect>
#include <optional>

namespace pevrix::Ewmh {

// X window ids; 0 is no window. Every call answers nothing (or false) off X11.
using WindowId = quint32;

// Whether a window manager that speaks EWMH runs (it owns _NET_SUPPORTING_WM_CHECK).
bool windowManagerRunning();

// _NET_ACTIVE_WINDOW of the root window.
std::optional<WindowId> activeWindow();
// _NET_WM_PID of a client window.
std::optional<qint64> processOf(WindowId window);
// _NET_CLIENT_LIST_STACKING, bottom-most first.
QList<WindowId> clientStacking();
// _NET_FRAME_EXTENTS: the window manager's decoration around a client window.
QMargins frameExtents(WindowId window);
// The client window's rectangle on the root window, without decoration.
std::optional<QRect> clientGeometry(WindowId window);
// The client rectangle grown by the frame extents.
std::optional<QRect> frameGeometry(WindowId window);
// Whether the window is mapped (viewable).
bool isViewable(WindowId window);
// Names of the atoms in _NET_WM_STATE, e.g. "_NET_WM_STATE_ABOVE".
QList<QByteArray> states(WindowId window);
// Names of the atoms in _NET_WM_WINDOW_TYPE.
QList<QByteArray> windowTypes(WindowId window);

// Adds or removes up to two states. A mapped window asks the window manager (client message
// to the root window); an unmapped one gets its _NET_WM_STATE property edited, which the
// window manager reads when the window is mapped.
void setStates(WindowId window, bool on, const QByteArray &first, const QByteArray &second = {});

// _NET_WM_DESKTOP of a window; kAllDesktops puts it on every desktop. A mapped window asks the
// window manager; an unmapped one gets the property it reads when mapping.
constexpr quint32 kAllDesktops = 0xFFFFFFFF;
std::optional<quint32> desktop(WindowId window);
void setDesktop(WindowId window, quint32 desktop);
// _NET_CURRENT_DESKTOP.
quint32 currentDesktop();

// Whether the selection `name` has an owner, e.g. "_NET_WM_CM_S0" (a compositing manager).
bool selectionOwned(const QByteArray &name);

} // namespace pevrix::Ewmh
