#pragma once
// Other programs on the test desktop, also for the tests of the layers above: an X client
// holding a key grab of its own, a window manager's word on where a window is, and a session-bus
// name held by another connection.

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace pevrix::test {

// Another X client trying a key grab (a keysym and X modifier mask); it holds it while it lives.
class KeyGrabClient {
public:
    KeyGrabClient(quint32 keysym, quint16 modifiers)
        : m_c(xcb_connect(nullptr, nullptr))
        , m_modifiers(modifiers) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t key = codes ? codes[0] : 0;
        m_key = key;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t *error =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 1, m_root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC));
        m_holds = key != 0 && !error;
        std::free(error);
    }
    // Lets go of the grab and waits for the server to have done so: a closed connection's grabs
    // may outlive it for a moment, long enough for the next test's grab to be refused.
    ~KeyGrabClient() {
        if (m_holds) xcb_ungrab_key(m_c, m_key, m_root, m_modifiers);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        xcb_disconnect(m_c);
    }
    KeyGrabClient(const KeyGrabClient &) = delete;
    KeyGrabClient &operator=(const KeyGrabClient &) = delete;
    bool holds() const { return m_holds; }

private:
    xcb_connection_t *m_c;
    quint16 m_modifiers;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_key = 0;
    bool m_holds = false;
};

// What some window managers tell a frameless window when they map it: that it sits at the origin
// of their frame (a synthetic ConfigureNotify, which clients take as the position on screen).
// Sent from a connection of its own, as a window manager would; false when it could not be sent.
inline bool reportWindowAt(quint32 window, QPoint where, QSize size) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = window;
    event.window = window;
    event.x = qint16(where.x());
    event.y = qint16(where.y());
    event.width = quint16(size.width());
    event.height = quint16(size.height());
    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                                    reinterpret_cast<const char *>(&event)));
    const bool sent = !xcb_connection_has_error(c) && !error;
    std::free(error);
    xcb_disconnect(c);
    return sent;
}

// Another client moving `window` (a window manager placing it anew, say).
inline bool moveWindowFromElsewhere(quint32 window, QPoint topLeft) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const quint32 values[] = {quint32(topLeft.x()), quint32(topLeft.y())};
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values));
    const bool sent = !xcb_connection_has_error(c) && !error;
    std::free(error);
    xcb_disconnect(c);
    return sent;
}

// A well-known name on the session bus, owned by a connection of its own while this lives.
class BusName {
public:
    explicit BusName(const QString &name)
        : m_name(name)
        , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "pevrix-test-" + name)) {
        m_owned = m_bus.isConnected() && m_bus.registerService(name);
    }
    ~BusName() {
        if (m_owned) m_bus.unregisterService(m_name);
        QDBusConnection::disconnectFromBus("pevrix-test-" + m_name);
    }
    bool owned() const { return m_owned; }

private:
    QString m_name;
    QDBusConnection m_bus;
    bool m_owned = false;
};

} // namespace pevrix::test
