#include "KeyboardLayout.h"

#include <QGuiApplication>
#include <X11/XKBlib.h>
#include <iterator>
#include <memory>
#include <qguiapplication_platform.h>
#include <xkbcommon/xkbcommon.h>

namespace pevrix {

namespace {

// A dead key types nothing by itself; its cap shows the accent it adds (the "^" key of a German
// layout), in its spacing form.
constexpr xkb_keysym_t kFirstDeadKey = XKB_KEY_dead_grave;
constexpr char32_t kDeadKeyText[] = {
    U'`',      // dead_grave
    U'\u00B4', // dead_acute
    U'^',      // dead_circumflex
    U'~',      // dead_tilde
    U'\u00AF', // dead_macron
    U'\u02D8', // dead_breve
    U'\u02D9', // dead_abovedot
    U'\u00A8', // dead_diaeresis
    U'\u02DA', // dead_abovering
    U'\u02DD', // dead_doubleacute
    U'\u02C7', // dead_caron
    U'\u00B8', // dead_cedilla
    U'\u02DB', // dead_ogonek
};

QString textOf(KeySym keysym) {
    if (keysym == NoSymbol) return {};
    char32_t c = xkb_keysym_to_utf32(xkb_keysym_t(keysym));
    if (c == 0 && keysym >= kFirstDeadKey && keysym < kFirstDeadKey + std::size(kDeadKeyText))
        c = kDeadKeyText[keysym - kFirstDeadKey];
    // Return, Tab, Escape and Delete "type" control characters: no text for a cap.
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return {};
    return QString::fromUcs4(&c, 1);
}

struct FreeKeyboard {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
};

} // namespace

KeyboardLayout KeyboardLayout::current() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display) return {};
    std::unique_ptr<XkbDescRec, FreeKeyboard> desc(XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd));
    if (!desc || XkbGetNames(display, XkbKeyNamesMask, desc.get()) != Success || !desc->names ||
        !desc->names->keys)
        return {};
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) state.group = 0;
    // The core state of "no modifier, the group in effect": the key's first level in this layout.
    const unsigned int unmodified = XkbBuildCoreState(0, state.group);
    QList<Key> keys;
    for (int code = desc->min_key_code; code <= desc->max_key_code; ++code) {
        const char *name = desc->names->keys[code].name;
        const QByteArray position(name, int(qstrnlen(name, XkbKeyNameLength)));
        if (position.isEmpty()) continue;
        KeySym keysym = NoSymbol;
        unsigned int consumed = 0;
        if (!XkbTranslateKeyCode(desc.get(), KeyCode(code), unmodified, &consumed, &keysym))
            keysym = NoSymbol;
        keys.append({quint32(code), position, textOf(keysym)});
    }
    return KeyboardLayout(std::move(keys));
}

const KeyboardLayout::Key *KeyboardLayout::find(quint32 xKeyCode) const {
    for (const Key &k : m_keys)
        if (k.xKeyCode == xKeyCode) return &k;
    return nullptr;
}

QByteArray KeyboardLayout::position(quint32 xKeyCode) const {
    const Key *k = find(xKeyCode);
    return k ? k->position : QByteArray();
}

std::optional<quint32> KeyboardLayout::xKeyCode(QByteArrayView position) const {
    if (position.isEmpty()) return std::nullopt;
    for (const Key &k : m_keys)
        if (k.position == position) return k.xKeyCode;
    return std::nullopt;
}

QString KeyboardLayout::text(quint32 xKeyCode) const {
    const Key *k = find(xKeyCode);
    return k ? k->text : QString();
}

} // namespace pevrix
