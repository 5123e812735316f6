/*
 * Turns key bindings into X key grabs on the root window and their events into pressed and
 * released signals. grab() finds the key code for a position, grabs it once per lock-key
 * combination and records it in m_grabs only when all of them succeed. nativeEventFilter() then
 * matches key events against m_grabs, with m_down remembering which keys are held. Bindings that
 * another program blocks are kept in m_refused until they are released or grabbed again.
 */
#include "HotKeyGrabber.h"

#include "KeyboardLayout.h"
#include "X11.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <X11/XKBlib.h>
#include <cstdlib>
#include <memory>
#include <qguiapplication_platform.h>
#include <xcb/xcb_keysyms.h>

namespace pevrix {

namespace {

constexpr quint16 kLock = XCB_MOD_MASK_LOCK;
// Used to cut lock keys and pressed mouse buttons out of a modifier state, so that only what a
// binding can name is compared.
constexpr quint16 kBindingMods =
    HotKeyGrabber::Shift | HotKeyGrabber::Control | HotKeyGrabber::Alt | HotKeyGrabber::Super;
constexpr quint32 kNumLockSym = 0xff7f;

// Owns the symbol table for its lifetime; the connection must outlive it.
struct KeySymbols {
    xcb_key_symbols_t *table;
    explicit KeySymbols(xcb_connection_t *c)
        : table(xcb_key_symbols_alloc(c)) {}
    ~KeySymbols() { xcb_key_symbols_free(table); }
    QList<quint8> keycodes(quint32 keysym) const {
        QList<quint8> codes;
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> list(xcb_key_symbols_get_keycode(table, keysym),
                                                                  &std::free);
        // The list ends with XCB_NO_SYMBOL, and is null when no key carries the symbol. One symbol
        // can sit on several keys.
        for (xcb_keycode_t *k = list.get(); k && *k != XCB_NO_SYMBOL; ++k)
            if (!codes.contains(*k)) codes.append(*k);
        return codes;
    }
};

// A held key repeats as presses only (no release between them), so a repeat can be told apart.
void detectAutoRepeat() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
}

} // namespace

HotKeyGrabber::HotKeyGrabber(QObject *parent)
    : QObject(parent) {
    // Without X11 no filter is installed, and grab() answers Unavailable.
    if (!X11::connection()) return;
    detectAutoRepeat();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

HotKeyGrabber::~HotKeyGrabber() {
    releaseAll();
    // The application object may already be gone when this one is destroyed late.
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

quint16 HotKeyGrabber::numLockMask() {
    // Looked up once, so the lock combinations used to ungrab are the same as those used to grab.
    // The caller has checked the connection.
    if (m_numLockKnown) return m_numLock;
    m_numLockKnown = true;
    xcb_connection_t *c = X11::connection();
    const QList<quint8> numLock = KeySymbols(c).keycodes(kNumLockSym);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!map) return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    // The reply is a table of eight rows, one per modifier bit, padded with 0. NumLock found in
    // row 4 gives 1 << 4 = 16.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < perModifier; ++i)
            if (codes[mod * perModifier + i] != 0 && numLock.contains(codes[mod * perModifier + i]))
                m_numLock = quint16(1u << mod);
    return m_numLock;
}

QList<quint16> HotKeyGrabber::lockVariants(quint16 modifiers) const {
    // Control and Alt (12) with NumLock at 16 give 12, 14, 28 and 30. When no modifier carries
    // NumLock, only the first two remain.
    QList<quint16> variants{modifiers, quint16(modifiers | kLock)};
    if (m_numLock) variants += {quint16(modifiers | m_numLock), quint16(modifiers | m_numLock | kLock)};
    return variants;
}

HotKeyGrabber::Result HotKeyGrabber::grab(int id, QByteArrayView position, quint16 modifiers) {
    // The old key is let go first, so a failed grab leaves the binding with no key at all.
    release(id);
    m_refused.remove(id);
    xcb_connection_t *c = X11::connection();
    if (!c) return Result::Unavailable;
    // Must run before lockVariants(), which reads m_numLock without looking it up.
    numLockMask();
    // X grabs keys by key code, and a key code is a position: the grab holds whatever the layout.
    const auto keycode = KeyboardLayout::current().xKeyCode(position);
    // Key codes are one byte in the X protocol, so a larger one would be cut to a different key.
    if (!keycode || *keycode > 255) return Result::NoKey;
    Grab grab{quint8(*keycode), quint16(modifiers & kBindingMods)};
    // Send every grab, then check each; one refusal undoes the binding's other grabs.
    QList<xcb_void_cookie_t> cookies;
    for (quint16 mods : lockVariants(grab.modifiers))
        cookies.append(xcb_grab_key_checked(c, 1, X11::root(), mods, grab.keycode, XCB_GRAB_MODE_ASYNC,
                                            XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // Goes on after a refusal, because each checked request keeps its error until it is asked for,
    // and each error must be freed.
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Ungrabbing only removes our own grabs; the other program's stay.
        ungrab(grab);
        m_refused.insert(id);
        return Result::Refused;
    }
    m_grabs.insert(id, grab);
    return Result::Grabbed;
}

void HotKeyGrabber::ungrab(const Grab &grab) {
    xcb_connection_t *c = X11::connection();
    if (!c) return;
    for (quint16 mods : lockVariants(grab.modifiers))
        xcb_ungrab_key(c, grab.keycode, X11::root(), mods);
    xcb_flush(c);
}

void HotKeyGrabber::release(int id) {
    m_refused.remove(id);
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.constEnd()) return;
    // Copied, because erasing the entry ends the life of what `it` points to.
    const Grab grab = *it;
    m_grabs.erase(it);
    // The key is forgotten while held, so letting it go later emits no released signal.
    m_down.remove(grab.keycode);
    ungrab(grab);
}

void HotKeyGrabber::releaseAll() {
    // A copy of the ids, since release() changes m_grabs during the loop.
    const QList<int> ids = m_grabs.keys();
    for (int id : ids)
        release(id);
    m_refused.clear();
}

QList<int> HotKeyGrabber::refused() const {
    return m_refused.values();
}

bool HotKeyGrabber::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty()) return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client; the type is in the other seven.
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (type == XCB_KEY_RELEASE) {
        // Matched by key alone: the modifier may have been let go first. It comes to the window of
        // ours that has the focus, not to the root: the grab reports its events to our own windows.
        const auto down = m_down.constFind(key->detail);
        if (down == m_down.constEnd()) return false;
        // The id is taken and the entry erased before the signal, so a slot may change the
        // bindings.
        const int id = *down;
        m_down.erase(down);
        emit released(id);
        return true;
    }
    if (key->event != X11::root()) return false;
    // A state of 30 (Control, Alt, CapsLock and NumLock at 16) becomes 12 and matches the binding
    // for Control and Alt.
    const quint16 mods = key->state & kBindingMods;
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->modifiers != mods || it->keycode != key->detail) continue;
        if (m_down.contains(key->detail)) return true; // auto-repeat of a held key
        // Recorded before the signal, so a slot that releases this binding also clears its held
        // key. The loop ends right after it, as a slot may have changed m_grabs under the
        // iterator.
        m_down.insert(key->detail, it.key());
        emit pressed(it.key());
        return true;
    }
    return false;
}

} // namespace pevrix
