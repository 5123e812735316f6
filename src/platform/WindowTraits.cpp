#include "WindowTraits.h"

#include "Ewmh.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace pevrix::WindowTraits {

namespace {

constexpr const char *kAbove = "pevrixAlwaysOnTop";
constexpr const char *kSkip = "pevrixSkipTaskbar";

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void applyStates(QWidget *window) {
    if (!onX11() || !window->testAttribute(Qt::WA_WState_Created)) return;
    const auto id = Ewmh::WindowId(window->winId());
    const QVariant above = window->property(kAbove);
    if (above.isValid()) {
        Ewmh::setStates(id, above.toBool(), "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY");
        // Some window managers keep a window on every desktop only through its desktop number.
        Ewmh::setDesktop(id, above.toBool() ? Ewmh::kAllDesktops : Ewmh::currentDesktop());
    }
    const QVariant skip = window->property(kSkip);
    if (skip.isValid())
        Ewmh::setStates(id, skip.toBool(), "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER");
}

// The window manager drops a window's states when it is hidden. Qt sends the show event before
// it maps the window, so the states written then are the ones the window manager reads; but a
// window manager still busy forgetting the window's last showing may delete them again, so they
// are asked for once more when the window is first exposed (by then it is managed).
class Reapplier : public QObject {
public:
    explicit Reapplier(QWidget *window)
        : QObject(window)
        , m_window(window) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Show) {
            applyStates(m_window);
            if (QWindow *handle = m_window->windowHandle(); handle && handle != m_handle) {
                handle->installEventFilter(this);
                m_handle = handle;
            }
            m_exposePending = true;
        } else if (event->type() == QEvent::Expose && m_exposePending && m_window->windowHandle() &&
                   m_window->windowHandle()->isExposed()) {
            m_exposePending = false;
            applyStates(m_window);
        }
        return false;
    }

private:
    QWidget *m_window;
    QPointer<QWindow> m_handle; // a new native window needs the filter again
    bool m_exposePending = false;
};

bool positionMatters(QWidget *window) {
    return onX11() && window && window->isWindow() && window->isVisible() &&
           window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
           window->testAttribute(Qt::WA_WState_Created);
}

// Undoes the window manager's moves of a window just shown again, until the time is up.
class PlaceHolder : public QObject {
public:
    PlaceHolder(QWidget *window, QPoint topLeft)
        : QObject(window)
        , m_window(window)
        , m_topLeft(topLeft) {
        QTimer::singleShot(kHoldMs, this, &QObject::deleteLater);
    }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == m_window && event->type() == QEvent::Move && positionMatters(m_window) &&
            m_window->geometry().topLeft() != m_topLeft)
            m_window->setGeometry(QRect(m_topLeft, m_window->size()));
        return false;
    }

private:
    static constexpr int kHoldMs = 500;
    QWidget *m_window;
    QPoint m_topLeft;
};

void watch(QWidget *window) {
    // Matched by its own type: a window's layout and widgets are children too.
    for (QObject *child : window->children())
        if (dynamic_cast<Reapplier *>(child)) return;
    window->installEventFilter(new Reapplier(window));
}

} // namespace

void setAlwaysOnTop(QWidget *window, bool on) {
    if (!window) return;
    const Qt::WindowFlags flags = on ? window->windowFlags() | Qt::WindowStaysOnTopHint
                                     : window->windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (window->isVisible()) {
        // setWindowFlags would hide a visible window; tell Qt and the window manager directly.
        window->overrideWindowFlags(flags);
        if (QWindow *handle = window->windowHandle()) handle->setFlags(flags);
    } else {
        window->setWindowFlags(flags);
    }
    window->setProperty(kAbove, on);
    watch(window);
    applyStates(window);
}

void applyHideFromScreenShare(QWidget *window, bool hide) {
    if (!window) return;
    window->setProperty(kSkip, hide);
    watch(window);
    applyStates(window);
}

bool compositorActive() {
    return onX11() && Ewmh::selectionOwned("_NET_WM_CM_S0");
}

void holdPlaceOnceShown(QWidget *window, QPoint topLeft) {
    // Tips and menus are placed by their owners alone: no window manager moves them.
    if (!positionMatters(window) || window->windowType() == Qt::ToolTip || window->windowType() == Qt::Popup)
        return;
    for (QObject *child : window->children())
        if (auto *old = dynamic_cast<PlaceHolder *>(child)) delete old;
    window->installEventFilter(new PlaceHolder(window, topLeft));
}

void syncPosition(QWidget *window) {
    if (!positionMatters(window)) return;
    const auto actual = Ewmh::clientGeometry(Ewmh::WindowId(window->winId()));
    if (actual && actual->topLeft() != window->geometry().topLeft())
        window->setGeometry(QRect(actual->topLeft(), window->size()));
}

} // namespace pevrix::WindowTraits
