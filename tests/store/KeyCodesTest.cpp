#include "store/KeyCodes.h"

#include "store/HotKeyBinding.h"

#include <gtest/gtest.h>
#include <set>

using namespace pevrix;

namespace {
// Every macOS key code the table covers: ANSI letters, digits and punctuation, editing and
// navigation keys, F1-F20 and the keypad (Clear aside).
std::vector<quint32> coveredCodes() {
    std::vector<quint32> codes;
    for (quint32 c = 0; c <= 50; ++c)
        if (c != 10) codes.push_back(c); // 10 is the ISO-only key
    for (quint32 c : {51,  53,  64,  65,  67,  69,  75,  76,  78,  79,  80,  81,  82,  83,  84,  85,  86,
                      87,  88,  89,  90,  91,  92,  96,  97,  98,  99,  100, 101, 103, 105, 106, 107, 109,
                      111, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126})
        codes.push_back(c);
    return codes;
}
} // namespace

TEST(KeyCodes, EveryKeyMapsBothWaysWithALabel) {
    std::set<quint32> keysyms;
    for (quint32 code : coveredCodes()) {
        const auto sym = KeyCodes::keysym(code);
        ASSERT_TRUE(sym) << code;
        EXPECT_TRUE(keysyms.insert(*sym).second) << "keysym used twice: " << std::hex << *sym;
        EXPECT_EQ(KeyCodes::macKeyCode(*sym), code) << code;
        // A recorded key always has a label.
        const auto rec = HotKeyBinding::from(*sym, Qt::ControlModifier);
        ASSERT_TRUE(rec) << code;
        EXPECT_EQ(rec->keyCode, code);
        EXPECT_FALSE(rec->key.isEmpty()) << code;
        EXPECT_NE(rec->key, "?") << code;
    }
    for (quint32 unknown : {10u, 71u, 127u, 200u})
        EXPECT_FALSE(KeyCodes::keysym(unknown)) << unknown;
}

TEST(KeyCodes, KnownPositions) {
    struct Case {
        quint32 mac;
        quint32 keysym;
        const char *character;
        const char *name;
    };
    for (const auto &c :
         {Case{0, 0x61, "a", ""}, Case{15, 0x72, "r", ""}, Case{29, 0x30, "0", ""},
          Case{42, 0x5c, "\\", "\\"}, Case{43, 0x2c, ",", ""}, Case{50, 0x60, "`", ""},
          Case{36, 0xff0d, "", "\u21A9"}, Case{49, 0x20, " ", "Space"}, Case{117, 0xffff, "", "Del"},
          Case{122, 0xffbe, "", "F1"}, Case{64, 0xffce, "", "F17"}, Case{92, 0xffb9, "", "Num 9"},
          Case{126, 0xff52, "", "\u2191"}}) {
        EXPECT_EQ(KeyCodes::keysym(c.mac), c.keysym) << c.mac;
        EXPECT_EQ(KeyCodes::character(c.mac), QString::fromUtf8(c.character)) << c.mac;
        EXPECT_EQ(KeyCodes::name(c.mac), QString::fromUtf8(c.name)) << c.mac;
    }
}

TEST(KeyCodes, EveryDefaultBindingCanBeGrabbed) {
    for (const auto &[action, binding] : HotKeyBinding::defaults())
        EXPECT_TRUE(KeyCodes::keysym(binding.keyCode)) << action.rawValue().toStdString();
}

TEST(KeyCodes, Modifiers) {
    using namespace KeyCodes;
    struct Case {
        quint32 carbon;
        quint32 x;
    };
    for (const auto &c : {Case{0, 0}, Case{commandMask, 0x40}, Case{shiftMask, 0x01}, Case{optionMask, 0x08},
                          Case{controlMask, 0x04}, Case{commandMask | shiftMask, 0x41}, Case{0x1B00, 0x4D}}) {
        EXPECT_EQ(xModifiers(c.carbon), c.x) << c.carbon;
        EXPECT_EQ(carbonModifiers(c.x), c.carbon) << c.x;
    }
    // Bits without a counterpart (caps lock, Num Lock = Mod2, the Carbon alpha lock) are dropped.
    EXPECT_EQ(xModifiers(0x0400 | commandMask), 0x40u);
    EXPECT_EQ(carbonModifiers(quint32(0x02 | 0x10 | 0x04)), controlMask);
    EXPECT_EQ(carbonModifiers(Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier), commandMask);
    EXPECT_EQ(carbonModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier),
              0x1B00u);
}
