#include "store/HotKeyBinding.h"

#include "TempHome.h"
#include "store/AppSettings.h"
#include "platform/PreferencesStore.h"
#include "store/KeyCodes.h"

#include <QJsonDocument>
#include <QKeyEvent>

using namespace pevrix;
using pevrix::test::TempHomeTest;

namespace pevrix {
// Readable failures.
void PrintTo(const HotKeyBinding &b, std::ostream *os) {
    *os << "{" << b.keyCode << ", " << b.modifiers << ", \"" << b.key.toStdString() << "\"}";
}
} // namespace pevrix

namespace {
const HotKeyBinding kUnset{};

HotKeyBindings defaultsWith(HotKeyAction action, const HotKeyBinding &binding) {
    HotKeyBindings expected = HotKeyBinding::defaults();
    expected[action] = binding;
    return expected;
}
} // namespace

class HotKeyBindingTest : public TempHomeTest {};

TEST_F(HotKeyBindingTest, NothingStoredGivesTheDefaults) {
    const HotKeyBindings loaded = HotKeyBinding::load();
    EXPECT_EQ(loaded, HotKeyBinding::defaults());
    ASSERT_EQ(loaded.size(), 11u);
    EXPECT_EQ(loaded.at(HotKeyAction::toggle).caps(), QStringList({"Super", "\\"}));
    EXPECT_EQ(loaded.at(HotKeyAction::listen), (HotKeyBinding{42, 768, "\\"}));
    EXPECT_EQ(loaded.at(HotKeyAction::ask).caps(), QStringList({"Super", "\u21A9"}));
    EXPECT_EQ(loaded.at(HotKeyAction::scrollUp).caps(), QStringList({"\u21E7", "Super", "\u2191"}));
}

TEST_F(HotKeyBindingTest, StoredBlobs) {
    const HotKeyBinding askK{40, 2048, "K"};
    struct Case {
        const char *name;
        QByteArray blob;
        HotKeyBindings expected;
    };
    const HotKeyBindings defaults = HotKeyBinding::defaults();
    const Case cases[] = {
        {"unset ask overrides its default", R"({"ask":{"keyCode":0,"modifiers":0,"key":""}})",
         defaultsWith(HotKeyAction::ask, kUnset)},
        {"key naming no action is ignored",
         R"({"ask":{"keyCode":40,"modifiers":2048,"key":"K"},"paste":{"keyCode":9,"modifiers":256,"key":"V"}})",
         defaultsWith(HotKeyAction::ask, askK)},
        {"extra field inside a binding", R"({"ask":{"keyCode":40,"modifiers":2048,"key":"K","note":1}})",
         defaultsWith(HotKeyAction::ask, askK)},
        {"whole-number doubles", R"({"ask":{"keyCode":40.0,"modifiers":2048,"key":"K"}})",
         defaultsWith(HotKeyAction::ask, askK)},
        {"empty object", "{}", defaults},
        // One bad entry fails the whole blob.
        {"binding lacks key",
         R"({"ask":{"keyCode":40,"modifiers":2048,"key":"K"},"toggle":{"keyCode":42,"modifiers":256}})",
         defaults},
        {"bad entry under an unknown key",
         R"({"ask":{"keyCode":40,"modifiers":2048,"key":"K"},"paste":{"keyCode":"9","modifiers":256,"key":"V"}})",
         defaults},
        {"key code as text", R"({"ask":{"keyCode":"40","modifiers":2048,"key":"K"}})", defaults},
        {"negative modifiers", R"({"ask":{"keyCode":40,"modifiers":-1,"key":"K"}})", defaults},
        {"fractional key code", R"({"ask":{"keyCode":40.5,"modifiers":2048,"key":"K"}})", defaults},
        {"key code beyond 32 bits", R"({"ask":{"keyCode":4294967296,"modifiers":2048,"key":"K"}})", defaults},
        {"key as number", R"({"ask":{"keyCode":40,"modifiers":2048,"key":7}})", defaults},
        {"binding is null", R"({"ask":null})", defaults},
        {"top level is a list", R"([{"keyCode":40,"modifiers":2048,"key":"K"}])", defaults},
        {"malformed", R"({"ask":{"keyCode":40,)", defaults},
        {"empty blob", "", defaults},
    };
    for (const Case &c : cases) {
        AppSettings(PreferencesStore::standard()).setHotkeysBlob(c.blob);
        EXPECT_EQ(HotKeyBinding::load(), c.expected) << c.name;
    }
}

TEST_F(HotKeyBindingTest, BadBlobStaysUntilTheNextSave) {
    AppSettings(PreferencesStore::standard()).setHotkeysBlob("not json");
    EXPECT_EQ(HotKeyBinding::load(), HotKeyBinding::defaults());
    EXPECT_EQ(AppSettings(PreferencesStore::standard()).hotkeysBlob(), QByteArray("not json"));
    HotKeyBinding::save(HotKeyBinding::defaults());
    EXPECT_NE(AppSettings(PreferencesStore::standard()).hotkeysBlob(), QByteArray("not json"));
    EXPECT_EQ(HotKeyBinding::load(), HotKeyBinding::defaults());
}

TEST_F(HotKeyBindingTest, SaveThenLoadKeepsEveryBinding) {
    HotKeyBindings changed;
    quint32 code = 0;
    for (HotKeyAction a : HotKeyAction::allCases())
        changed[a] =
            HotKeyBinding{code++, KeyCodes::controlMask | KeyCodes::optionMask, QString::number(code)};
    changed[HotKeyAction::settings] = kUnset;
    changed[HotKeyAction::toggle] = {42, 0xFFFFFFFFu, "\\"};
    HotKeyBinding::save(changed);
    EXPECT_EQ(HotKeyBinding::load(), changed);

    // The blob is one compact object keyed by raw values, readable by earlier installations.
    const QByteArray blob = *AppSettings(PreferencesStore::standard()).hotkeysBlob();
    EXPECT_FALSE(blob.contains('\n'));
    const QJsonObject o = QJsonDocument::fromJson(blob).object();
    EXPECT_EQ(o.size(), 11);
    EXPECT_EQ(o.value("toggle").toObject(),
              (QJsonObject{{"keyCode", 42}, {"modifiers", 4294967295.0}, {"key", "\\"}}));
    EXPECT_TRUE(blob.contains(R"("key":"\\")"));
}

TEST_F(HotKeyBindingTest, SavingOneActionKeepsTheOthersAtDefault) {
    HotKeyBinding::save({{HotKeyAction::newChat, {45, 4096, "N"}}});
    EXPECT_EQ(HotKeyBinding::load(), defaultsWith(HotKeyAction::newChat, {45, 4096, "N"}));
}

TEST(HotKeyBindingRecording, FromKeyPress) {
    using Qt::AltModifier, Qt::ControlModifier, Qt::MetaModifier, Qt::ShiftModifier, Qt::KeypadModifier;
    struct Case {
        quint32 keysym;
        Qt::KeyboardModifiers mods;
        std::optional<HotKeyBinding> expected;
    };
    const Case cases[] = {
        {0xff0d, MetaModifier | ShiftModifier, HotKeyBinding{36, 768, "\u21A9"}}, // Return
        {0x6b, AltModifier, HotKeyBinding{40, 2048, "K"}},
        {0x4b, AltModifier | ShiftModifier, HotKeyBinding{40, 2560, "K"}},     // X reports "K" at shift level
        {0x21, ControlModifier | ShiftModifier, HotKeyBinding{18, 4608, "1"}}, // "!" is the 1 key
        {0x7c, MetaModifier | ShiftModifier, HotKeyBinding{42, 768, "\\"}},    // "|" is the backslash key
        {0xfe20, ControlModifier | ShiftModifier, HotKeyBinding{48, 4608, "\u21E5"}}, // Shift+Tab
        {0x3b, ControlModifier, HotKeyBinding{41, 4096, ";"}},
        {0x20, MetaModifier, HotKeyBinding{49, 256, "Space"}},
        {0xff08, ControlModifier, HotKeyBinding{51, 4096, "\u232B"}},
        {0x41, ControlModifier | AltModifier | ShiftModifier | MetaModifier, HotKeyBinding{0, 0x1B00, "A"}},
        // Keys that type no character get names, never the empty label.
        {0xffc2, ControlModifier, HotKeyBinding{96, 4096, "F5"}},
        {0xffd1, MetaModifier, HotKeyBinding{90, 256, "F20"}},
        {0xff1b, AltModifier, HotKeyBinding{53, 2048, "Esc"}},
        {0xff50, MetaModifier, HotKeyBinding{115, 256, "Home"}},
        {0xff57, MetaModifier, HotKeyBinding{119, 256, "End"}},
        {0xff55, MetaModifier, HotKeyBinding{116, 256, "Page Up"}},
        {0xff56, MetaModifier, HotKeyBinding{121, 256, "Page Down"}},
        {0xffff, ControlModifier, HotKeyBinding{117, 4096, "Del"}},
        {0xffb1, MetaModifier | KeypadModifier, HotKeyBinding{83, 256, "Num 1"}},
        {0xff9c, MetaModifier | KeypadModifier, HotKeyBinding{83, 256, "Num 1"}}, // Num Lock off
        {0xff8d, ControlModifier | KeypadModifier, HotKeyBinding{76, 4096, "Num Enter"}},
        // Nothing without Ctrl, Alt or Super.
        {0xffc2, {}, std::nullopt},
        {0x61, ShiftModifier, std::nullopt},
        {0xff0d, ShiftModifier | KeypadModifier, std::nullopt},
        // Keys without a place in the table.
        {0xffeb, MetaModifier, std::nullopt},    // Super_L itself
        {0xffe3, ControlModifier, std::nullopt}, // Control_L itself
        {0xf6, ControlModifier, std::nullopt},   // odiaeresis of another layout
    };
    for (const Case &c : cases)
        EXPECT_EQ(HotKeyBinding::from(c.keysym, c.mods), c.expected) << std::hex << c.keysym << " " << c.mods;
}

TEST(HotKeyBindingRecording, FromQKeyEvent) {
    // Ctrl+K: Qt's text is a control character; the label comes from the key.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, 45, 0x6b, 0x4,
                          QStringLiteral("\x0b"));
    EXPECT_EQ(HotKeyBinding::from(event), (HotKeyBinding{40, 4096, "K"}));
    const QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 45, 0x6b, 0, QStringLiteral("k"));
    EXPECT_FALSE(HotKeyBinding::from(plain));
}

TEST(HotKeyBindingCaps, ModifierOrderAndUnset) {
    EXPECT_EQ((HotKeyBinding{0, 0x1B00, "A"}.caps()), QStringList({"Ctrl", "Alt", "\u21E7", "Super", "A"}));
    EXPECT_EQ((HotKeyBinding{96, 0x0900, "F5"}.caps()), QStringList({"Alt", "Super", "F5"}));
    EXPECT_EQ((HotKeyBinding{96, 0, "F5"}.caps()), QStringList({"F5"}));
    EXPECT_TRUE(kUnset.caps().isEmpty());
    EXPECT_TRUE((HotKeyBinding{42, 256, ""}.caps()).isEmpty());
}
