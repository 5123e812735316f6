#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <functional>
#include <optional>

class QObject;
class QScreen;

namespace pevrix::ScreenGrabber {

// FNV-1a, 32 bits.
quint32 fnv1a32(const QByteArray &bytes);
// A display's 32-bit id: the FNV-1a-32 hash of its screen name, never 0 (0 means "no display").
quint32 displayID(const QScreen *screen);
// The connected screen with that id, or null.
QScreen *screenWithID(quint32 id);

// The process of the window the window manager calls active.
std::optional<qint64> frontProcess();
// Frames (decoration included, root coordinates) of the visible, normal windows of a process,
// front-most first.
QList<QRect> windowFramesOf(qint64 pid);

// Takes a picture of `area` (in the screen's own coordinates, device-independent pixels) with
// every visible window of this program over it hidden for the moment of the grab. Grabs run one
// after the other, each after the other programs had time to repaint what it hid; after the last
// queued one the windows come back, except those their owner hid or closed meanwhile. Must be
// called on the GUI thread; `done` runs there with the picture in device pixels, or a null image
// when the grab failed, and not at all once `context` is gone. It may run before grab() returns.
void grab(QScreen *screen, const QRect &area, QObject *context, std::function<void(QImage)> done);

// How long the other programs get to repaint what our hidden windows covered.
constexpr int kRepaintMs = 120;

} // namespace pevrix::ScreenGrabber
