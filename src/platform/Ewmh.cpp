/*
 * Reads and changes window manager state over xcb, through properties on the root window and on
 * client windows. The property reads go through cardinals(), which turns a missing connection, a
 * failed request or a property of another type into an empty list; the callers turn that into
 * nullopt, false, 0 or empty margins. Writes take one of two routes, picked by isViewable(): a
 * client message for a mapped window, a direct property edit for the others. Nothing is cached, so
 * each read costs a round trip to the X server.
 */
#include "Ewmh.h"

#include "X11.h"

#include <cstdlib>
#include <memory>

namespace pevrix::Ewmh {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// The 32-bit values of a property of the given type, at most `max` of them.
QList<quint32> cardinals(WindowId window, const char *property, xcb_atom_t type, quint32 max = 4096) {
    // `max` counts 32-bit items, the unit in which X measures the length of a property read, so
    // asking for 1 fetches exactly one value.
    xcb_connection_t *c = X11::connection();
    if (!c || window == 0) return {};
    const xcb_atom_t prop = X11::atom(property);
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, prop, type, 0, max), nullptr));
    // A property that isn't set comes back as a valid reply with format 0 and no type, so a null
    // check alone would not catch it.
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 16 bytes make 4 values.
    const int n = xcb_get_property_value_length(reply.get()) / 4;
    return QList<quint32>(data, data + n);
}

QList<QByteArray> atomNames(WindowId window, const char *property) {
    QList<QByteArray> names;
    for (quint32 a : cardinals(window, property, XCB_ATOM_ATOM))
        names.append(X11::atomName(a));
    return names;
}

} // namespace

bool windowManagerRunning() {
    const auto check = cardinals(X11::root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, 1);
    return !check.isEmpty() && check.first() != 0;
}

std::optional<WindowId> activeWindow() {
    const auto v = cardinals(X11::root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, 1);
    // The property can exist and hold 0, which means that no window is active.
    if (v.isEmpty() || v.first() == 0) return std::nullopt;
    return v.first();
}

std::optional<qint64> processOf(WindowId window) {
    const auto v = cardinals(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 1);
    if (v.isEmpty() || v.first() == 0) return std::nullopt;
    // Widened from the unsigned 32-bit value, so a large one doesn't turn negative.
    return qint64(v.first());
}

QList<WindowId> clientStacking() {
    return cardinals(X11::root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
}

QMargins frameExtents(WindowId window) {
    const auto v = cardinals(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4);
    // Fewer than four values can't be told apart by side, so they count as no decoration.
    if (v.size() != 4) return {};
    // The property's order differs from that of QMargins (left, top, right, bottom), hence the
    // swapped indexes: 1, 1, 30, 2 becomes QMargins(1, 30, 1, 2).
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
}

std::optional<QRect> clientGeometry(WindowId window) {
    xcb_connection_t *c = X11::connection();
    if (!c || window == 0) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry) return std::nullopt;
    // The geometry's own x and y are relative to the parent, which is often the window manager's
    // frame. Translating the window's point (0, 0) to the root gives its place on the screen.
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, X11::root(), 0, 0), nullptr));
    if (!origin) return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<QRect> frameGeometry(WindowId window) {
    const auto client = clientGeometry(window);
    if (!client) return std::nullopt;
    // With extents 1, 1, 30, 2, a client of 800x600 at (101, 130) gives a frame of 802x632 at
    // (100, 100).
    return client->marginsAdded(frameExtents(window));
}

bool isViewable(WindowId window) {
    xcb_connection_t *c = X11::connection();
    if (!c || window == 0) return false;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // A window that is mapped inside an unmapped parent is not viewable, so it counts as unmapped
    // here.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QList<QByteArray> states(WindowId window) {
    return atomNames(window, "_NET_WM_STATE");
}

QList<QByteArray> windowTypes(WindowId window) {
    return atomNames(window, "_NET_WM_WINDOW_TYPE");
}

namespace {
// A request to the window manager about a mapped client window.
void askWindowManager(WindowId window, const char *type, std::initializer_list<quint32> data) {
    // The caller has checked the connection and flushes afterwards. The event holds at most five
    // 32-bit values; those not given stay 0.
    xcb_connection_t *c = X11::connection();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = X11::atom(type);
    int i = 0;
    for (quint32 d : data)
        event.data.data32[i++] = d;
    // These two masks on the root window are what brings the message to the window manager, which
    // listens there for them.
    xcb_send_event(c, 0, X11::root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
}
} // namespace

std::optional<quint32> desktop(WindowId window) {
    const auto v = cardinals(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL, 1);
    // Unlike a window id, 0 is a real answer here, the first desktop, so only an empty list means
    // unknown.
    if (v.isEmpty()) return std::nullopt;
    return v.first();
}

quint32 currentDesktop() {
    const auto v = cardinals(X11::root(), "_NET_CURRENT_DESKTOP", XCB_ATOM_CARDINAL, 1);
    return v.isEmpty() ? 0 : v.first();
}

void setDesktop(WindowId window, quint32 desktop) {
    xcb_connection_t *c = X11::connection();
    if (!c || window == 0) return;
    // The trailing 1 in the message says that the request comes from a normal application.
    if (isViewable(window))
        askWindowManager(window, "_NET_WM_DESKTOP", {desktop, 1});
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, X11::atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
                            32, 1, &desktop);
    xcb_flush(c);
}

void setStates(WindowId window, bool on, const QByteArray &first, const QByteArray &second) {
    xcb_connection_t *c = X11::connection();
    if (!c || window == 0) return;
    const xcb_atom_t a = X11::atom(first.constData());
    const xcb_atom_t b = second.isEmpty() ? xcb_atom_t(XCB_ATOM_NONE) : X11::atom(second.constData());
    const xcb_atom_t netWmState = X11::atom("_NET_WM_STATE");
    if (isViewable(window)) {
        // _NET_WM_STATE_ADD or _REMOVE, from a normal application.
        askWindowManager(window, "_NET_WM_STATE", {on ? 1u : 0u, a, b, 1});
    } else {
        // The whole list is written back, so it is read first to keep the states not named here.
        // Removing before appending leaves a state in it once, even when it was already set.
        QList<quint32> atoms = cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        for (xcb_atom_t x : {a, b}) {
            if (x == XCB_ATOM_NONE) continue;
            atoms.removeAll(x);
            if (on) atoms.append(x);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, netWmState, XCB_ATOM_ATOM, 32,
                            quint32(atoms.size()), atoms.constData());
    }
    // xcb only queues requests; without the flush this one could wait until something else is
    // sent.
    xcb_flush(c);
}

bool selectionOwned(const QByteArray &name) {
    xcb_connection_t *c = X11::connection();
    if (!c) return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, X11::atom(name.constData())), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace pevrix::Ewmh
