#pragma once
// Other programs on the test desktop, also for the tests of the layers above: an X client
// holding a key grab of its own, and a session-bus name held by another connection.

#include <QDBusConnection>
#include <QString>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace pevrix::test {

// Another X client trying a key grab (a keysym and X modifier mask); it holds it while it lives.
class KeyGrabClient {
public:
    KeyGrabClient(quint32 keysym, quint16 modifiers)
        : m_c(xcb_connect(nullptr, nullptr)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t key = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t *error =
            xcb_request_check(m_c, xcb_grab_key_checked(m_c, 1, root, modifiers, key, XCB_GRAB_MODE_ASYNC,
                                                        XCB_GRAB_MODE_ASYNC));
        m_holds = key != 0 && !error;
        std::free(error);
    }
    ~KeyGrabClient() { xcb_disconnect(m_c); }
    KeyGrabClient(const KeyGrabClient &) = delete;
    KeyGrabClient &operator=(const KeyGrabClient &) = delete;
    bool holds() const { return m_holds; }

private:
    xcb_connection_t *m_c;
    bool m_holds = false;
};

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
