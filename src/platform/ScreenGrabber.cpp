#include "ScreenGrabber.h"

#include "Ewmh.h"
#include "WindowTraits.h"
#include "X11.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <utility>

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

// Waits until the X server has handled every request sent so far (the unmaps).
void sync() {
    if (xcb_connection_t *c = X11::connection())
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

struct Request {
    QPointer<QScreen> screen;
    QRect area;
    QPointer<QObject> owner;
    std::function<void(QImage)> done;
};

// One of our windows, hidden while grabs run, and whether its owner hid or closed it meanwhile.
struct HiddenWindow {
    QPointer<QWidget> widget;
    QRect geometry;
    bool ownerHid = false;
};

// Grabs run one after the other; our windows stay hidden from the first to the last of a run of
// queued grabs and come back after it, unless their owner hid or closed them meanwhile.
class Grabs : public QObject {
public:
    static Grabs &instance() {
        static Grabs *grabs = new Grabs(qApp); // lives as long as the application
        return *grabs;
    }

    void add(Request request) {
        m_queue.push_back(std::move(request));
        if (!m_running) next();
    }

private:
    using QObject::QObject;

    void next() {
        m_running = true;
        const Request &r = m_queue.front();
        const bool hid = r.screen && hide(r.area.translated(r.screen->geometry().topLeft()));
        if (!hid) return shoot(); // nothing new to wait for
        sync();
        QTimer::singleShot(kRepaintMs, this, [this] { shoot(); });
    }

    void shoot() {
        Request r = std::move(m_queue.front());
        m_queue.pop_front();
        QImage image;
        if (r.screen && r.owner)
            image =
                r.screen->grabWindow(0, r.area.x(), r.area.y(), r.area.width(), r.area.height()).toImage();
        if (m_queue.empty()) restore();
        m_running = false;
        if (r.owner) r.done(std::move(image));
        if (!m_running && !m_queue.empty()) next();
    }

    // Hides every visible top-level widget over `area` (global coordinates) that is not hidden
    // yet; true when one was hidden.
    bool hide(const QRect &area) {
        if (m_hidden.isEmpty()) m_active = QApplication::activeWindow();
        bool any = false;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::Desktop) continue;
            WindowTraits::syncPosition(w); // where it is, and where it comes back to
            if (!w->frameGeometry().intersects(area)) continue;
            m_hidden.append({w, w->geometry(), false});
            m_hiding = true;
            w->hide();
            m_hiding = false;
            // Qt drops hide() on a hidden widget unnoticed; let the owner's hide() through, so that
            // it is heard and the window stays hidden.
            w->setAttribute(Qt::WA_WState_ExplicitShowHide, false);
            w->installEventFilter(this);
            any = true;
        }
        return any;
    }

    void restore() {
        const QList<HiddenWindow> hidden = std::exchange(m_hidden, {});
        for (const HiddenWindow &h : hidden) {
            QWidget *w = h.widget;
            if (!w) continue;
            w->removeEventFilter(this);
            if (h.ownerHid || !w->isHidden()) {
                // Hidden for good, or shown again by its owner already.
                w->setAttribute(Qt::WA_WState_ExplicitShowHide, true);
                continue;
            }
            w->setGeometry(h.geometry);
            w->show();
            WindowTraits::holdPlaceOnceShown(w, h.geometry.topLeft());
        }
        if (m_active && m_active->isVisible()) m_active->activateWindow();
        m_active = nullptr;
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (!m_hiding && (type == QEvent::HideToParent || type == QEvent::Close))
            for (HiddenWindow &h : m_hidden)
                if (h.widget == watched) h.ownerHid = true;
        return false;
    }

    std::deque<Request> m_queue; // the first one is running
    bool m_running = false;
    bool m_hiding = false;
    QList<HiddenWindow> m_hidden;
    QPointer<QWidget> m_active;
};

} // namespace

void grab(QScreen *screen, const QRect &area, QObject *context, std::function<void(QImage)> done) {
    Grabs::instance().add({screen, area, context, std::move(done)});
}

} // namespace pevrix::ScreenGrabber
