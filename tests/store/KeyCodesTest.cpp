/*
 * Checks the tables that turn macOS key codes into position names such as AC01 and back, and that
 * convert Carbon modifier masks to X bits and from X and Qt ones. coveredCodes() lists the codes
 * the first test walks, where each must have a place of its own that leads back to the same code.
 * Two places swapped in both directions would still pass that walk, so a second test pins single
 * entries by hand. The default hot keys are checked against the same table.
 */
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

TEST(KeyCodes, EveryKeyHasItsOwnPosition) {
    std::set<QByteArray> positions;
    for (quint32 code : coveredCodes()) {
        const QByteArray position = KeyCodes::position(code);
        ASSERT_FALSE(position.isEmpty()) << code;
        // insert().second is false when the set already holds the position, so two codes sharing a
        // place fail here even if each looks valid alone.
        EXPECT_TRUE(positions.insert(position).second) << "position used twice: " << position.constData();
        EXPECT_EQ(KeyCodes::macKeyCode(position), code) << code;
    }
    for (quint32 unknown : {10u, 71u, 127u, 200u})
        EXPECT_TRUE(KeyCodes::position(unknown).isEmpty()) << unknown;
    // Modifier keys, the ISO key left of Z, aliases and nonsense have no place.
    for (const char *none : {"LSGT", "LCTL", "LWIN", "RALT", "AC12", "ae01", "AE1", "", "ZZZZ"})
        EXPECT_FALSE(KeyCodes::macKeyCode(none)) << none;
}

TEST(KeyCodes, KnownPositions) {
    struct Case {
        quint32 mac;
        const char *position;
        const char *name;
    };
    // Letters, digits and punctuation are expected to have an empty name, while keys with a fixed
    // label have one. The codes do not run in keyboard order: 15 is AD04 but 16 is AD06.
    for (const auto &c :
         {Case{0, "AC01", ""}, Case{15, "AD04", ""}, Case{16, "AD06", ""}, Case{29, "AE10", ""},
          Case{30, "AD12", ""}, Case{42, "BKSL", ""}, Case{43, "AB08", ""}, Case{50, "TLDE", ""},
          Case{36, "RTRN", "\u21A9"}, Case{48, "TAB", "\u21E5"}, Case{49, "SPCE", "Space"},
          Case{51, "BKSP", "\u232B"}, Case{117, "DELE", "Del"}, Case{122, "FK01", "F1"},
          Case{64, "FK17", "F17"}, Case{92, "KP9", "Num 9"}, Case{76, "KPEN", "Num Enter"},
          Case{126, "UP", "\u2191"}}) {
        EXPECT_EQ(KeyCodes::position(c.mac), c.position) << c.mac;
        EXPECT_EQ(KeyCodes::name(c.mac), QString::fromUtf8(c.name)) << c.mac;
    }
}

TEST(KeyCodes, EveryDefaultBindingHasAPosition) {
    for (const auto &[action, binding] : HotKeyBinding::defaults())
        EXPECT_FALSE(KeyCodes::position(binding.keyCode).isEmpty()) << action.rawValue().toStdString();
}

TEST(KeyCodes, Modifiers) {
    using namespace KeyCodes;
    struct Case {
        quint32 carbon;
        quint32 x;
    };
    // Each case is read in both directions. The last one sets all four masks: 0x100 + 0x200 +
    // 0x800 + 0x1000 = 0x1B00 becomes 0x40 + 0x01 + 0x08 + 0x04 = 0x4D.
    for (const auto &c : {Case{0, 0}, Case{commandMask, 0x40}, Case{shiftMask, 0x01}, Case{optionMask, 0x08},
                          Case{controlMask, 0x04}, Case{commandMask | shiftMask, 0x41}, Case{0x1B00, 0x4D}}) {
        EXPECT_EQ(xModifiers(c.carbon), c.x) << c.carbon;
        EXPECT_EQ(carbonModifiers(c.x), c.carbon) << c.x;
    }
    // Bits without a counterpart (caps lock, Num Lock = Mod2, the Carbon alpha lock) are dropped.
    EXPECT_EQ(xModifiers(0x0400 | commandMask), 0x40u);
    EXPECT_EQ(carbonModifiers(quint32(0x02 | 0x10 | 0x04)), controlMask);
    EXPECT_EQ(carbonModifiers(Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier), commandMask);
    // Meta stands for command and Control for control here; they are not exchanged as Qt does on
    // macOS.
    EXPECT_EQ(carbonModifiers(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier),
              0x1B00u);
}
