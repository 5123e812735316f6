/*
 * Covers a hot key binding from recording to display: a key press becomes a key code, a modifier
 * mask and a label, the bindings are saved as one JSON blob in the preferences, and `caps` turns a
 * binding into the labels shown. Loading starts from the defaults and lays the stored entries over
 * them, but a blob with any malformed entry is dropped as a whole. The recording tests use
 * hand-made keyboard layouts, so they need no X server. In the masks, Super is 256, Shift 512, Alt
 * 2048 and Ctrl 4096.
 */
#include "store/HotKeyBinding.h"

#include "TempHome.h"
#include "platform/KeyboardLayout.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"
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
// An unset binding has zero codes and an empty label. Key code 0 alone doesn't mean unset, since
// it is also the code of the A key.
const HotKeyBinding kUnset{};

// The defaults with one action replaced, which is what loading a blob with a single valid entry
// should give.
HotKeyBindings defaultsWith(HotKeyAction action, const HotKeyBinding &binding) {
    HotKeyBindings expected = HotKeyBinding::defaults();
    expected[action] = binding;
    return expected;
}
} // namespace

// `prefs` has to stay declared before `settings`, which is constructed from it.
class HotKeyBindingTest : public TempHomeTest {
protected:
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    AppSettings settings{prefs};
};

TEST_F(HotKeyBindingTest, NothingStoredGivesTheDefaults) {
    const HotKeyBindings loaded = HotKeyBinding::load(prefs);
    EXPECT_EQ(loaded, HotKeyBinding::defaults());
    ASSERT_EQ(loaded.size(), 11u);
    EXPECT_EQ(loaded.at(HotKeyAction::toggle).caps(), QStringList({"Super", "\\"}));
    // The mask 768 is Super (256) plus Shift (512), so this differs from the toggle binding by
    // Shift alone.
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
    // In the rows expecting the defaults where a valid "ask" stands beside a bad entry, a loader
    // that kept the good part would return Alt+K and fail. The number rows mark the limits: 40.0
    // passes as a whole number, 40.5 doesn't, and 4294967296 is one more than an unsigned 32-bit
    // code can hold.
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
        // Each round replaces the blob of the round before, so the cases don't build on each
        // other.
        settings.setHotkeysBlob(c.blob);
        EXPECT_EQ(HotKeyBinding::load(prefs), c.expected) << c.name;
    }
}

TEST_F(HotKeyBindingTest, BadBlobStaysUntilTheNextSave) {
    settings.setHotkeysBlob("not json");
    EXPECT_EQ(HotKeyBinding::load(prefs), HotKeyBinding::defaults());
    // Loading leaves the unreadable blob as it was; only `save` replaces it.
    EXPECT_EQ(settings.hotkeysBlob(), QByteArray("not json"));
    HotKeyBinding::save(HotKeyBinding::defaults(), prefs);
    EXPECT_NE(settings.hotkeysBlob(), QByteArray("not json"));
    EXPECT_EQ(HotKeyBinding::load(prefs), HotKeyBinding::defaults());
}

TEST_F(HotKeyBindingTest, SaveThenLoadKeepsEveryBinding) {
    HotKeyBindings changed;
    quint32 code = 0;
    // Braced initialisers are evaluated left to right, so the label is one ahead of the code: the
    // first action gets code 0 and label "1". Every action thus has a binding of its own, and a
    // mix-up between two of them would show.
    for (HotKeyAction a : HotKeyAction::allCases())
        changed[a] =
            HotKeyBinding{code++, KeyCodes::controlMask | KeyCodes::optionMask, QString::number(code)};
    // An unset binding has to be written out as an entry. If it were left out, loading would bring
    // the action's default back.
    changed[HotKeyAction::settings] = kUnset;
    // The largest unsigned 32-bit mask, which would be damaged by passing through a signed 32-bit
    // integer.
    changed[HotKeyAction::toggle] = {42, 0xFFFFFFFFu, "\\"};
    HotKeyBinding::save(changed, prefs);
    EXPECT_EQ(HotKeyBinding::load(prefs), changed);

    // The blob is one compact object keyed by raw values, readable by earlier installations.
    const QByteArray blob = *settings.hotkeysBlob();
    EXPECT_FALSE(blob.contains('\n'));
    const QJsonObject o = QJsonDocument::fromJson(blob).object();
    // Counts the unset action as well, so all eleven are present in the blob.
    EXPECT_EQ(o.size(), 11);
    EXPECT_EQ(o.value("toggle").toObject(),
              (QJsonObject{{"keyCode", 42}, {"modifiers", 4294967295.0}, {"key", "\\"}}));
    EXPECT_TRUE(blob.contains(R"("key":"\\")"));
}

// A map with one action is a valid thing to save: the actions missing from it load as their
// defaults.
TEST_F(HotKeyBindingTest, SavingOneActionKeepsTheOthersAtDefault) {
    HotKeyBinding::save({{HotKeyAction::newChat, {45, 4096, "N"}}}, prefs);
    EXPECT_EQ(HotKeyBinding::load(prefs), defaultsWith(HotKeyAction::newChat, {45, 4096, "N"}));
}

namespace {
// Keyboards as the X server would describe them: positions with what each prints unmodified,
// numbered from key code 10 in the order given.
KeyboardLayout layout(std::initializer_list<std::pair<const char *, const char *>> keys) {
    QList<KeyboardLayout::Key> list;
    quint32 code = 10;
    // The first key listed gets code 10, the next 11 and so on, so reordering a layout changes its
    // key codes. The tests look codes up by position for that reason.
    for (const auto &[position, text] : keys)
        list.append({code++, position, QString::fromUtf8(text)});
    return KeyboardLayout(list);
}

const KeyboardLayout &usLayout() {
    // Static, so the reference stays valid for the test cases that hold it and the layout keeps
    // one address.
    static const KeyboardLayout us =
        layout({{"RTRN", ""},  {"AC08", "k"}, {"AE01", "1"}, {"BKSL", "\\"}, {"TAB", ""},  {"AC10", ";"},
                {"SPCE", " "}, {"BKSP", ""},  {"AC01", "a"}, {"AD12", "]"},  {"FK05", ""}, {"FK20", ""},
                {"ESC", ""},   {"HOME", ""},  {"PGUP", ""},  {"DELE", ""},   {"KP1", ""},  {"KPEN", ""},
                {"KPAD", "+"}, {"LCTL", ""},  {"LWIN", ""},  {"LSGT", "<"}});
    return us;
}

// A German layout: letters Y and Z swapped, "+" where US has "]", "#" on the backslash key, dead
// keys on ` and =, letters where US has punctuation.
const KeyboardLayout &deLayout() {
    // Has no "RTRN" key on purpose, and its "AB10" prints nothing; the recording table uses both.
    static const KeyboardLayout de = layout({{"AD12", "+"},
                                             {"BKSL", "#"},
                                             {"AC10", "\u00F6"},
                                             {"AE11", "\u00DF"},
                                             {"AD06", "z"},
                                             {"AB01", "y"},
                                             {"TLDE", "^"},
                                             {"AE12", "\u00B4"},
                                             {"AE10", "0"},
                                             {"LSGT", "<"},
                                             {"AB10", ""}});
    return de;
}
} // namespace

TEST(HotKeyBindingRecording, FromKeyPress) {
    using Qt::AltModifier, Qt::ControlModifier, Qt::MetaModifier, Qt::ShiftModifier, Qt::KeypadModifier;
    struct Case {
        // A reference, not a copy: the failure message below compares its address to tell which
        // layout the case used.
        const KeyboardLayout &layout;
        const char *position;
        Qt::KeyboardModifiers mods;
        std::optional<HotKeyBinding> expected;
    };
    const KeyboardLayout &us = usLayout(), &de = deLayout();
    // Labels come from what the key prints unmodified, so Ctrl+Shift with the 1 key is labelled
    // "1" and its mask is 4096 + 512 = 4608. All four modifiers together give 0x1B00. The keypad
    // flag adds nothing to the mask, and neither it nor Shift is enough to make a shortcut.
    const Case cases[] = {
        {us, "RTRN", MetaModifier | ShiftModifier, HotKeyBinding{36, 768, "\u21A9"}},
        {us, "AC08", AltModifier, HotKeyBinding{40, 2048, "K"}},
        {us, "AC08", AltModifier | ShiftModifier, HotKeyBinding{40, 2560, "K"}},
        {us, "AE01", ControlModifier | ShiftModifier, HotKeyBinding{18, 4608, "1"}},
        {us, "BKSL", MetaModifier | ShiftModifier, HotKeyBinding{42, 768, "\\"}},
        {us, "TAB", ControlModifier | ShiftModifier, HotKeyBinding{48, 4608, "\u21E5"}},
        {us, "AC10", ControlModifier, HotKeyBinding{41, 4096, ";"}},
        {us, "SPCE", MetaModifier, HotKeyBinding{49, 256, "Space"}},
        {us, "BKSP", ControlModifier, HotKeyBinding{51, 4096, "\u232B"}},
        {us, "AC01", ControlModifier | AltModifier | ShiftModifier | MetaModifier,
         HotKeyBinding{0, 0x1B00, "A"}},
        // Keys that type no character get names, never the empty label.
        {us, "FK05", ControlModifier, HotKeyBinding{96, 4096, "F5"}},
        {us, "FK20", MetaModifier, HotKeyBinding{90, 256, "F20"}},
        {us, "ESC", AltModifier, HotKeyBinding{53, 2048, "Esc"}},
        {us, "HOME", MetaModifier, HotKeyBinding{115, 256, "Home"}},
        {us, "PGUP", MetaModifier, HotKeyBinding{116, 256, "Page Up"}},
        {us, "DELE", ControlModifier, HotKeyBinding{117, 4096, "Del"}},
        // The keypad is named by place, whatever Num Lock makes it type.
        {us, "KP1", MetaModifier | KeypadModifier, HotKeyBinding{83, 256, "Num 1"}},
        {us, "KPEN", ControlModifier | KeypadModifier, HotKeyBinding{76, 4096, "Num Enter"}},
        {us, "KPAD", ControlModifier | KeypadModifier, HotKeyBinding{69, 4096, "Num +"}},
        // The position is stored; the label is what this layout prints there.
        {de, "AD12", ControlModifier, HotKeyBinding{30, 4096, "+"}},
        {de, "BKSL", MetaModifier, HotKeyBinding{42, 256, "#"}},
        {de, "AD06", AltModifier, HotKeyBinding{16, 2048, "Z"}},
        {de, "AB01", AltModifier, HotKeyBinding{6, 2048, "Y"}},
        {de, "AC10", ControlModifier, HotKeyBinding{41, 4096, "\u00D6"}},
        {de, "AE11", ControlModifier, HotKeyBinding{27, 4096, "SS"}}, // full Unicode upper-casing
        {de, "TLDE", ControlModifier, HotKeyBinding{50, 4096, "^"}},
        {de, "AE12", ControlModifier, HotKeyBinding{24, 4096, "\u00B4"}},
        {de, "AE10", ControlModifier | ShiftModifier, HotKeyBinding{29, 4608, "0"}},
        {de, "AB10", ControlModifier, HotKeyBinding{44, 4096, "?"}}, // the layout prints nothing there
        // Nothing without Ctrl, Alt or Super.
        {us, "FK05", {}, std::nullopt},
        {us, "AC01", ShiftModifier, std::nullopt},
        {us, "RTRN", ShiftModifier | KeypadModifier, std::nullopt},
        // Keys without a place on the ANSI map.
        {us, "LWIN", MetaModifier, std::nullopt},
        {us, "LCTL", ControlModifier, std::nullopt},
        {de, "LSGT", ControlModifier, std::nullopt},
        {de, "RTRN", ControlModifier, std::nullopt}, // a key code this keyboard doesn't have
    };
    for (const Case &c : cases) {
        // A position the layout lacks becomes code 300, which no key here has, as the numbering
        // starts at 10 and the lists are short. This lets the table also cover a press of an
        // unknown key.
        const quint32 xKeyCode = c.layout.xKeyCode(c.position).value_or(300);
        EXPECT_EQ(HotKeyBinding::from(xKeyCode, c.mods, c.layout), c.expected)
            << c.position << " " << c.mods << (&c.layout == &de ? " de" : " us");
    }
    // Code 10 exists in both layouts above but not in an empty one, so nothing is recorded despite
    // the Ctrl modifier.
    EXPECT_FALSE(HotKeyBinding::from(10, Qt::ControlModifier, KeyboardLayout()));
}

TEST(HotKeyBindingRecording, FromQKeyEvent) {
    // Ctrl+K: Qt's text is a control character; the label comes from the key.
    const quint32 k = *usLayout().xKeyCode("AC08");
    // The key code travels as the event's native scan code, followed by the keysym and the native
    // modifiers. The text is 0x0b, which would be unusable as a label.
    const QKeyEvent event(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, k, 0x6b, 0x4,
                          QStringLiteral("\x0b"));
    EXPECT_EQ(HotKeyBinding::from(event, usLayout()), (HotKeyBinding{40, 4096, "K"}));
    // The same key without modifiers is ordinary typing and gives no binding.
    const QKeyEvent plain(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, k, 0x6b, 0, QStringLiteral("k"));
    EXPECT_FALSE(HotKeyBinding::from(plain, usLayout()));
    // The native key code decides, not the keysym: on a German layout the "+" key is the US "]".
    const quint32 plus = *deLayout().xKeyCode("AD12");
    // Qt's key and the keysym both say plus, yet the result is code 30, the place of "AD12", with
    // "+" as the label only.
    const QKeyEvent german(QEvent::KeyPress, Qt::Key_Plus, Qt::ControlModifier, plus, 0x2b, 0x4, "+");
    EXPECT_EQ(HotKeyBinding::from(german, deLayout()), (HotKeyBinding{30, 4096, "+"}));
}

// The labels come in a fixed order, Ctrl, Alt, Shift, Super and then the key, whatever the numeric
// order of the mask bits. For example, 0x0900 is 2048 + 256 and reads as Alt, Super.
TEST(HotKeyBindingCaps, ModifierOrderAndUnset) {
    EXPECT_EQ((HotKeyBinding{0, 0x1B00, "A"}.caps()), QStringList({"Ctrl", "Alt", "\u21E7", "Super", "A"}));
    EXPECT_EQ((HotKeyBinding{96, 0x0900, "F5"}.caps()), QStringList({"Alt", "Super", "F5"}));
    // A binding without modifiers is still shown, although recording would refuse to create it.
    EXPECT_EQ((HotKeyBinding{96, 0, "F5"}.caps()), QStringList({"F5"}));
    EXPECT_TRUE(kUnset.caps().isEmpty());
    // The empty label alone makes the result empty, even with a real key code and modifier, so a
    // recorded key must get some label to be visible.
    EXPECT_TRUE((HotKeyBinding{42, 256, ""}.caps()).isEmpty());
}
