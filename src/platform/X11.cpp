/*
 * Gives the rest of the program Qt's own xcb connection, the root window and atom lookups in both
 * directions. Each lookup starts from connection(), so without an X11 application they return
 * null, zero or empty values.
 */
#include "X11.h"

#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <qguiapplication_platform.h>

#include <cstdlib>

namespace pevrix::X11 {

xcb_connection_t *connection() {
    auto *app = qGuiApp;
    if (!app) return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root() {
    xcb_connection_t *c = connection();
    if (!c) return 0;
    const xcb_setup_t *setup = xcb_get_setup(c);
    return setup ? xcb_setup_roots_iterator(setup).data->root : 0;
}

xcb_atom_t atom(const char *name) {
    static QMutex mutex;
    static QHash<QByteArray, xcb_atom_t> cache;
    const QByteArray key(name);
    {
        // The lock is not held during the server round trip. Two threads may both ask for a new
        // name, but the server gives them the same atom.
        QMutexLocker lock(&mutex);
        if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    }
    xcb_connection_t *c = connection();
    if (!c) return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(key.size()), key.constData()), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    // A failed lookup isn't cached, so the next call asks again.
    if (a != XCB_ATOM_NONE) {
        QMutexLocker lock(&mutex);
        cache.insert(key, a);
    }
    return a;
}

QByteArray atomName(xcb_atom_t a) {
    xcb_connection_t *c = connection();
    if (!c || a == XCB_ATOM_NONE) return {};
    xcb_get_atom_name_reply_t *reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
    if (!reply) return {};
    // The reply's name has no terminating zero, so its length is passed; the bytes are copied
    // before the reply is freed.
    QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
    return name;
}

} // namespace pevrix::X11
