#include "KeyCodes.h"

#include <iterator>

namespace pevrix::KeyCodes {

namespace {

struct Key {
    quint32 mac;
    quint32 keysym;
    const char16_t *name; // null when the label is the character the key types
};

// One row per key; keysyms are the unshifted ones.
constexpr Key kKeys[] = {
    // Letters
    {0, 0x61, nullptr},  // a
    {11, 0x62, nullptr}, // b
    {8, 0x63, nullptr},  // c
    {2, 0x64, nullptr},  // d
    {14, 0x65, nullptr}, // e
    {3, 0x66, nullptr},  // f
    {5, 0x67, nullptr},  // g
    {4, 0x68, nullptr},  // h
    {34, 0x69, nullptr}, // i
    {38, 0x6a, nullptr}, // j
    {40, 0x6b, nullptr}, // k
    {37, 0x6c, nullptr}, // l
    {46, 0x6d, nullptr}, // m
    {45, 0x6e, nullptr}, // n
    {31, 0x6f, nullptr}, // o
    {35, 0x70, nullptr}, // p
    {12, 0x71, nullptr}, // q
    {15, 0x72, nullptr}, // r
    {1, 0x73, nullptr},  // s
    {17, 0x74, nullptr}, // t
    {32, 0x75, nullptr}, // u
    {9, 0x76, nullptr},  // v
    {13, 0x77, nullptr}, // w
    {7, 0x78, nullptr},  // x
    {16, 0x79, nullptr}, // y
    {6, 0x7a, nullptr},  // z
    // Digits
    {29, 0x30, nullptr},
    {18, 0x31, nullptr},
    {19, 0x32, nullptr},
    {20, 0x33, nullptr},
    {21, 0x34, nullptr},
    {23, 0x35, nullptr},
    {22, 0x36, nullptr},
    {26, 0x37, nullptr},
    {28, 0x38, nullptr},
    {25, 0x39, nullptr},
    // Punctuation
    {27, 0x2d, nullptr}, // minus
    {24, 0x3d, nullptr}, // equal
    {33, 0x5b, nullptr}, // bracketleft
    {30, 0x5d, nullptr}, // bracketright
    {42, 0x5c, u"\\"},   // backslash
    {41, 0x3b, nullptr}, // semicolon
    {39, 0x27, nullptr}, // apostrophe
    {50, 0x60, nullptr}, // grave
    {43, 0x2c, nullptr}, // comma
    {47, 0x2e, nullptr}, // period
    {44, 0x2f, nullptr}, // slash
    // Editing and navigation
    {36, 0xff0d, u"\u21A9"}, // Return ↩
    {48, 0xff09, u"\u21E5"}, // Tab ⇥
    {49, 0x20, u"Space"},
    {51, 0xff08, u"\u232B"}, // BackSpace ⌫
    {117, 0xffff, u"Del"},   // forward delete
    {53, 0xff1b, u"Esc"},
    {114, 0xff63, u"Insert"}, // the Help key's place
    {115, 0xff50, u"Home"},
    {119, 0xff57, u"End"},
    {116, 0xff55, u"Page Up"},   // Prior
    {121, 0xff56, u"Page Down"}, // Next
    {123, 0xff51, u"\u2190"},    // Left ←
    {124, 0xff53, u"\u2192"},    // Right →
    {125, 0xff54, u"\u2193"},    // Down ↓
    {126, 0xff52, u"\u2191"},    // Up ↑
    // Function keys
    {122, 0xffbe, u"F1"},
    {120, 0xffbf, u"F2"},
    {99, 0xffc0, u"F3"},
    {118, 0xffc1, u"F4"},
    {96, 0xffc2, u"F5"},
    {97, 0xffc3, u"F6"},
    {98, 0xffc4, u"F7"},
    {100, 0xffc5, u"F8"},
    {101, 0xffc6, u"F9"},
    {109, 0xffc7, u"F10"},
    {103, 0xffc8, u"F11"},
    {111, 0xffc9, u"F12"},
    {105, 0xffca, u"F13"},
    {107, 0xffcb, u"F14"},
    {113, 0xffcc, u"F15"},
    {106, 0xffcd, u"F16"},
    {64, 0xffce, u"F17"},
    {79, 0xffcf, u"F18"},
    {80, 0xffd0, u"F19"},
    {90, 0xffd1, u"F20"},
    // Keypad
    {82, 0xffb0, u"Num 0"},
    {83, 0xffb1, u"Num 1"},
    {84, 0xffb2, u"Num 2"},
    {85, 0xffb3, u"Num 3"},
    {86, 0xffb4, u"Num 4"},
    {87, 0xffb5, u"Num 5"},
    {88, 0xffb6, u"Num 6"},
    {89, 0xffb7, u"Num 7"},
    {91, 0xffb8, u"Num 8"},
    {92, 0xffb9, u"Num 9"},
    {65, 0xffae, u"Num ."},
    {67, 0xffaa, u"Num *"},
    {69, 0xffab, u"Num +"},
    {78, 0xffad, u"Num -"},
    {75, 0xffaf, u"Num /"},
    {81, 0xffbd, u"Num ="},
    {76, 0xff8d, u"Num Enter"},
};

// Keysyms a key press can report besides the unshifted one: X reports the symbol of the
// shift level in effect, and the keypad's navigation symbols while Num Lock is off.
struct Alias {
    quint32 keysym;
    quint32 mac;
};
constexpr Alias kAliases[] = {
    {0x21, 18},   // exclam
    {0x40, 19},   // at
    {0x23, 20},   // numbersign
    {0x24, 21},   // dollar
    {0x25, 23},   // percent
    {0x5e, 22},   // asciicircum
    {0x26, 26},   // ampersand
    {0x2a, 28},   // asterisk
    {0x28, 25},   // parenleft
    {0x29, 29},   // parenright
    {0x5f, 27},   // underscore
    {0x2b, 24},   // plus
    {0x7b, 33},   // braceleft
    {0x7d, 30},   // braceright
    {0x7c, 42},   // bar
    {0x3a, 41},   // colon
    {0x22, 39},   // quotedbl
    {0x7e, 50},   // asciitilde
    {0x3c, 43},   // less
    {0x3e, 47},   // greater
    {0x3f, 44},   // question
    {0xfe20, 48}, // ISO_Left_Tab (Shift+Tab)
    {0xff95, 89}, // KP_Home
    {0xff96, 86}, // KP_Left
    {0xff97, 91}, // KP_Up
    {0xff98, 88}, // KP_Right
    {0xff99, 84}, // KP_Down
    {0xff9a, 92}, // KP_Prior
    {0xff9b, 85}, // KP_Next
    {0xff9c, 83}, // KP_End
    {0xff9d, 87}, // KP_Begin
    {0xff9e, 82}, // KP_Insert
    {0xff9f, 65}, // KP_Delete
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

std::optional<quint32> keysym(quint32 macKeyCode) {
    const Key *k = byMac(macKeyCode);
    if (!k) return std::nullopt;
    return k->keysym;
}

std::optional<quint32> macKeyCode(quint32 keysym) {
    for (const Key &k : kKeys)
        if (k.keysym == keysym) return k.mac;
    // Upper-case letters are the letter keys at shift level.
    if (keysym >= 0x41 && keysym <= 0x5a) return macKeyCode(keysym + 0x20);
    for (const Alias &a : kAliases)
        if (a.keysym == keysym) return a.mac;
    return std::nullopt;
}

QString character(quint32 macKeyCode) {
    const Key *k = byMac(macKeyCode);
    // Keysyms of Latin-1 printable characters are the characters' code points.
    if (!k || k->keysym < 0x20 || k->keysym > 0x7e) return {};
    return QString(QChar(char16_t(k->keysym)));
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
