#include "KeyCodes.h"

namespace pevrix::KeyCodes {

namespace {

struct Key {
    quint32 mac;
    const char *position; // XKB key name
    const char16_t *name; // null when the label is what the layout prints on the key
};

// One row per key.
constexpr Key kKeys[] = {
    // Letters
    {0, "AC01", nullptr},  // a
    {11, "AB05", nullptr}, // b
    {8, "AB03", nullptr},  // c
    {2, "AC03", nullptr},  // d
    {14, "AD03", nullptr}, // e
    {3, "AC04", nullptr},  // f
    {5, "AC05", nullptr},  // g
    {4, "AC06", nullptr},  // h
    {34, "AD08", nullptr}, // i
    {38, "AC07", nullptr}, // j
    {40, "AC08", nullptr}, // k
    {37, "AC09", nullptr}, // l
    {46, "AB07", nullptr}, // m
    {45, "AB06", nullptr}, // n
    {31, "AD09", nullptr}, // o
    {35, "AD10", nullptr}, // p
    {12, "AD01", nullptr}, // q
    {15, "AD04", nullptr}, // r
    {1, "AC02", nullptr},  // s
    {17, "AD05", nullptr}, // t
    {32, "AD07", nullptr}, // u
    {9, "AB04", nullptr},  // v
    {13, "AD02", nullptr}, // w
    {7, "AB02", nullptr},  // x
    {16, "AD06", nullptr}, // y
    {6, "AB01", nullptr},  // z
    // Digits
    {18, "AE01", nullptr},
    {19, "AE02", nullptr},
    {20, "AE03", nullptr},
    {21, "AE04", nullptr},
    {23, "AE05", nullptr},
    {22, "AE06", nullptr},
    {26, "AE07", nullptr},
    {28, "AE08", nullptr},
    {25, "AE09", nullptr},
    {29, "AE10", nullptr},
    // Punctuation
    {27, "AE11", nullptr}, // minus
    {24, "AE12", nullptr}, // equal
    {33, "AD11", nullptr}, // bracketleft
    {30, "AD12", nullptr}, // bracketright
    {42, "BKSL", nullptr}, // backslash; the key left of Return on ISO keyboards
    {41, "AC10", nullptr}, // semicolon
    {39, "AC11", nullptr}, // apostrophe
    {50, "TLDE", nullptr}, // grave
    {43, "AB08", nullptr}, // comma
    {47, "AB09", nullptr}, // period
    {44, "AB10", nullptr}, // slash
    // Editing and navigation
    {36, "RTRN", u"\u21A9"}, // Return ↩
    {48, "TAB", u"\u21E5"},  // Tab ⇥
    {49, "SPCE", u"Space"},
    {51, "BKSP", u"\u232B"}, // BackSpace ⌫
    {117, "DELE", u"Del"},   // forward delete
    {53, "ESC", u"Esc"},
    {114, "INS", u"Insert"}, // the Help key's place
    {115, "HOME", u"Home"},
    {119, "END", u"End"},
    {116, "PGUP", u"Page Up"},
    {121, "PGDN", u"Page Down"},
    {123, "LEFT", u"\u2190"}, // ←
    {124, "RGHT", u"\u2192"}, // →
    {125, "DOWN", u"\u2193"}, // ↓
    {126, "UP", u"\u2191"},   // ↑
    // Function keys
    {122, "FK01", u"F1"},
    {120, "FK02", u"F2"},
    {99, "FK03", u"F3"},
    {118, "FK04", u"F4"},
    {96, "FK05", u"F5"},
    {97, "FK06", u"F6"},
    {98, "FK07", u"F7"},
    {100, "FK08", u"F8"},
    {101, "FK09", u"F9"},
    {109, "FK10", u"F10"},
    {103, "FK11", u"F11"},
    {111, "FK12", u"F12"},
    {105, "FK13", u"F13"},
    {107, "FK14", u"F14"},
    {113, "FK15", u"F15"},
    {106, "FK16", u"F16"},
    {64, "FK17", u"F17"},
    {79, "FK18", u"F18"},
    {80, "FK19", u"F19"},
    {90, "FK20", u"F20"},
    // Keypad: named by place, whatever Num Lock makes them type
    {82, "KP0", u"Num 0"},
    {83, "KP1", u"Num 1"},
    {84, "KP2", u"Num 2"},
    {85, "KP3", u"Num 3"},
    {86, "KP4", u"Num 4"},
    {87, "KP5", u"Num 5"},
    {88, "KP6", u"Num 6"},
    {89, "KP7", u"Num 7"},
    {91, "KP8", u"Num 8"},
    {92, "KP9", u"Num 9"},
    {65, "KPDL", u"Num ."},
    {67, "KPMU", u"Num *"},
    {69, "KPAD", u"Num +"},
    {78, "KPSU", u"Num -"},
    {75, "KPDV", u"Num /"},
    {81, "KPEQ", u"Num ="},
    {76, "KPEN", u"Num Enter"},
};

const Key *byMac(quint32 mac) {
    for (const Key &k : kKeys)
        if (k.mac == mac) return &k;
    return nullptr;
}

struct ModifierPair {
    quint32 carbon;
    quint32 x;
};
constexpr ModifierPair kModifiers[] = {
    {controlMask, xControlMask},
    {optionMask, xMod1Mask},
    {shiftMask, xShiftMask},
    {commandMask, xMod4Mask},
};

} // namespace

QByteArray position(quint32 macKeyCode) {
    const Key *k = byMac(macKeyCode);
    return k ? QByteArray(k->position) : QByteArray();
}

std::optional<quint32> macKeyCode(QByteArrayView position) {
    for (const Key &k : kKeys)
        if (position == k.position) return k.mac;
    return std::nullopt;
}

QString name(quint32 macKeyCode) {
    const Key *k = byMac(macKeyCode);
    if (!k || !k->name) return {};
    return QString::fromUtf16(k->name);
}

quint32 xModifiers(quint32 carbonMask) {
    quint32 x = 0;
    for (const auto &m : kModifiers)
        if (carbonMask & m.carbon) x |= m.x;
    return x;
}

quint32 carbonModifiers(quint32 xMask) {
    quint32 carbon = 0;
    for (const auto &m : kModifiers)
        if (xMask & m.x) carbon |= m.carbon;
    return carbon;
}

quint32 carbonModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 carbon = 0;
    if (modifiers & Qt::ControlModifier) carbon |= controlMask;
    if (modifiers & Qt::AltModifier) carbon |= optionMask;
    if (modifiers & Qt::ShiftModifier) carbon |= shiftMask;
    if (modifiers & Qt::MetaModifier) carbon |= commandMask;
    return carbon;
}

} // namespace pevrix::KeyCodes
