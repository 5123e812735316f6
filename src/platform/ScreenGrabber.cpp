#include "ScreenGrabber.h"

#include "Ewmh.h"
#include "X11.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace pevrix::ScreenGrabber {

quint32 fnv1a32(const QByteArray &bytes) {
    quint32 hash = 2166136261u;
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

quint32 displayID(const QScreen *screen) {
    if (!screen) return 0;
    const quint32 id = fnv1a32(screen->name().toUtf8());
    return id == 0 ? 1 : id;
}

QScreen *screenWithID(quint32 id) {
    if (id == 0) return nullptr;
    for (QScreen *s : QGuiApplication::screens())
        if (displayID(s) == id) return s;
    return nullptr;
}

std::optional<qint64> frontProcess() {
    const auto active = Ewmh::activeWindow();
    return active ? Ewmh::processOf(*active) : std::nullopt;
}

QList<QRect> windowFramesOf(qint64 pid) {
    static const QList<QByteArray> normalTypes{"_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG"};
    QList<QRect> frames;
    const QList<Ewmh::WindowId> stacking = Ewmh::clientStacking();
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const Ewmh::WindowId w = *it;
        if (Ewmh::processOf(w) != pid || !Ewmh::isViewable(w)) continue;
        const QList<QByteArray> types = Ewmh::windowTypes(w);
        if (!types.isEmpty() && !normalTypes.contains(types.first())) continue;
        if (Ewmh::states(w).contains("_NET_WM_STATE_HIDDEN")) continue;
        if (const auto frame = Ewmh::frameGeometry(w)) frames.append(*frame);
    }
    return frames;
}

namespace {

// Our windows stay hidden while any grab runs; the last grab to finish shows them again.
struct Hidden {
    int grabs = 0;
    QList<QPointer<QWidget>> widgets;
    QList<QRect> geometry;
    QPointer<QWidget> active;
};
Hidden &hidden() {
    static Hidden h;
    return h;
}

// Hides every visible top-level widget over `area` (global coordinates); true when one was hidden.
bool hideOwnWindows(const QRect &area) {
    Hidden &h = hidden();
    ++h.grabs;
    bool any = false;
    if (h.grabs == 1) h.active = QApplication::activeWindow();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->windowType() == Qt::Desktop || !w->frameGeometry().intersects(area))
            continue;
        h.widgets.append(w);
        h.geometry.append(w->geometry());
        w->hide();
        any = true;
    }
    return any;
}

void restoreOwnWindows() {
    Hidden &h = hidden();
    if (--h.grabs > 0) return;
    for (qsizetype i = 0; i < h.widgets.size(); ++i) {
        QWidget *w = h.widgets[i];
        if (!w) continue;
        w->setGeometry(h.geometry[i]);
        w->show();
    }
    if (h.active && h.active->isVisible()) h.active->activateWindow();
    h.widgets.clear();
    h.geometry.clear();
    h.active = nullptr;
}

// Waits until the X server has handled every request sent so far (the unmaps).
void sync() {
    if (xcb_connection_t *c = X11::connection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

void grab(QScreen *screen, const QRect &area, QObject *context, std::function<void(QImage)> done) {
    QPointer<QScreen> target(screen);
    QPointer<QObject> owner(context);
    auto shoot = [target, area, owner, done = std::move(done)] {
        QImage image;
        if (target) image = target->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        restoreOwnWindows();
        if (owner) done(std::move(image));
    };
    if (!hideOwnWindows(screen ? area.translated(screen->geometry().topLeft()) : QRect())) {
        shoot();
        return;
    }
    sync();
    // Not on the context: our windows must come back even when the caller is gone.
    QTimer::singleShot(kRepaintMs, qApp, std::move(shoot));
}

} // namespace pevrix::ScreenGrabber
