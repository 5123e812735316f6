/*
 * Notes the X server time of key presses reported on the root window, and uses it to ask the
 * window manager for focus. The native event filter writes that time and activate reads it, so
 * watchKeyPresses has to run before a press can count.
 */
#include "UserActivation.h"

#include "X11.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QWidget>

namespace pevrix::UserActivation {

namespace {

class PressTime : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "xcb_generic_event_t") return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client; masking it leaves the event type.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
        if (key->event == X11::root()) time = key->time;
        return false;
    }
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

PressTime &pressTime() {
    static PressTime filter;
    return filter;
}

} // namespace

void watchKeyPresses() {
    static bool installed = false;
    // The flag is set only past these checks, so a call made before the application exists can be
    // repeated later.
    if (installed || !X11::connection() || !QCoreApplication::instance()) return;
    installed = true;
    QCoreApplication::instance()->installNativeEventFilter(&pressTime());
}

void activate(QWidget *window) {
    if (!window) return;
    window->show();
    window->raise();
    window->activateWindow();
    xcb_connection_t *c = X11::connection();
    // With no press recorded there is no time to offer, so Qt's own request above stands alone.
    if (!c || pressTime().time == XCB_CURRENT_TIME) return;
    // Source 2: an action the user took (the key press), which the window manager honours.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = X11::atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;
    event.data.data32[1] = pressTime().time;
    event.data.data32[2] = XCB_NONE;
    xcb_send_event(c, 0, X11::root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

} // namespace pevrix::UserActivation
