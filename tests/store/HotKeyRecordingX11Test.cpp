// Recording a shortcut from real key presses on the X server: the key pressed (its X key code,
// which names a position) and the modifiers Qt reports on X11 (Super as Meta) must become the
// stored binding, labelled with what the layout in effect prints on that key; and the global
// grab of the stored binding must fire on that same key.
#include "store/HotKeyBinding.h"

#include "X11Desktop.h"
#include "platform/HotKeyGrabber.h"
#include "platform/KeyboardLayout.h"
#include "store/KeyCodes.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pevrix;
using pevrix::test::waitFor;

namespace {
// Keeps the first key press that is not a modifier key.
class Recorder : public QWidget {
public:
    std::optional<HotKeyBinding> binding;
    bool pressed = false;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        switch (event->key()) {
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Shift:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_NumLock:
        case Qt::Key_CapsLock:
            return;
        default:
            if (pressed) return;
            pressed = true;
            binding = HotKeyBinding::from(*event, KeyboardLayout::current());
        }
    }
};

std::string describe(const std::optional<HotKeyBinding> &b) {
    if (!b) return "nothing";
    return std::to_string(b->keyCode) + " " + std::to_string(b->modifiers) + " " + b->key.toStdString();
}

// Runs a program and waits for it; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString &program, const QStringList &args) {
    QByteArray output;
    if (test::runProgram(program, args, 10000, QProcessEnvironment::systemEnvironment(), &output) != 0)
        return std::nullopt;
    return output;
}

// xdotool takes keysym names ("ctrl+Return") and, as numbers, X key codes ("ctrl+35").
bool type(const QString &keys) {
    return run("xdotool", {"key", "--clearmodifiers", keys}).has_value();
}

// Puts the X server's keyboard on another layout while it lives, and the settings in effect
// before back when it goes, however the test ends.
class LayoutSwitch {
public:
    explicit LayoutSwitch(const QString &layout) {
        const auto query = run("setxkbmap", {"-query"});
        if (!query) return;
        QMap<QString, QString> was;
        for (const QByteArray &line : query->split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0) was.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        if (!was.contains("rules") || !was.contains("layout")) return;
        m_restore = {"-rules",   was.value("rules"),
                     "-model",   was.value("model"),
                     "-layout",  was.value("layout"),
                     "-variant", was.value("variant"),
                     "-option",  ""};
        if (!was.value("options").isEmpty()) m_restore << "-option" << was.value("options");
        m_switched = run("setxkbmap", {"-layout", layout, "-variant", "", "-option", ""}).has_value();
    }
    ~LayoutSwitch() {
        if (!m_restore.isEmpty()) run("setxkbmap", m_restore);
    }
    bool switched() const { return m_switched; }

private:
    QStringList m_restore;
    bool m_switched = false;
};

class HotKeyRecordingX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        recorder.resize(200, 100);
        recorder.show();
        recorder.activateWindow();
        ASSERT_TRUE(waitFor(
            [&] {
                return recorder.windowHandle() && recorder.windowHandle()->isExposed() &&
                       recorder.isActiveWindow();
            },
            [&] { return pevrix::test::describeWindow(&recorder); }));
    }

    // What recording the key combination gives.
    std::optional<HotKeyBinding> record(const QString &keys) {
        recorder.pressed = false;
        recorder.binding.reset();
        EXPECT_TRUE(type(keys)) << keys.toStdString();
        EXPECT_TRUE(waitFor([&] { return recorder.pressed; })) << keys.toStdString();
        return recorder.binding;
    }

    // Every key of the key table is on the server's keyboard and records with a label.
    static void expectEveryTableKeyRecordable(const KeyboardLayout &layout) {
        for (quint32 mac = 0; mac < 128; ++mac) {
            const QByteArray position = KeyCodes::position(mac);
            if (position.isEmpty()) continue;
            const auto xKeyCode = layout.xKeyCode(position);
            ASSERT_TRUE(xKeyCode) << position.constData();
            const auto rec = HotKeyBinding::from(*xKeyCode, Qt::ControlModifier, layout);
            ASSERT_TRUE(rec) << position.constData();
            EXPECT_EQ(rec->keyCode, mac);
            EXPECT_FALSE(rec->key.isEmpty()) << position.constData();
            EXPECT_NE(rec->key, "?") << position.constData();
        }
    }

    Recorder recorder;
};
} // namespace

TEST_F(HotKeyRecordingX11, RealKeyPressesOnAUSLayout) {
    struct Case {
        const char *keys;
        std::optional<HotKeyBinding> expected;
    };
    const Case cases[] = {
        {"super+Return", HotKeyBinding{36, 256, "\u21A9"}},
        {"ctrl+shift+1", HotKeyBinding{18, 4608, "1"}},
        {"alt+shift+k", HotKeyBinding{40, 2560, "K"}},
        {"super+shift+backslash", HotKeyBinding{42, 768, "\\"}},
        {"ctrl+bracketright", HotKeyBinding{30, 4096, "]"}},
        {"ctrl+shift+Tab", HotKeyBinding{48, 4608, "\u21E5"}},
        {"ctrl+alt+shift+super+a", HotKeyBinding{0, 0x1B00, "A"}},
        {"ctrl+F5", HotKeyBinding{96, 4096, "F5"}},
        {"super+Prior", HotKeyBinding{116, 256, "Page Up"}},
        {"ctrl+KP_1", HotKeyBinding{83, 4096, "Num 1"}},
        {"ctrl+KP_End", HotKeyBinding{83, 4096, "Num 1"}},
        {"shift+a", std::nullopt},
        {"F5", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto got = record(c.keys);
        EXPECT_EQ(got, c.expected) << c.keys << ": " << describe(got);
    }
    expectEveryTableKeyRecordable(KeyboardLayout::current());
}

TEST_F(HotKeyRecordingX11, OnAGermanLayoutTheKeyThatPrintsPlusRecordsGrabsAndFires) {
    std::optional<quint32> plus;
    {
        LayoutSwitch german("de");
        ASSERT_TRUE(german.switched());
        const KeyboardLayout layout = KeyboardLayout::current();
        for (const KeyboardLayout::Key &k : layout.keys())
            if (k.text == "+" && !k.position.startsWith("KP")) plus = k.xKeyCode;
        ASSERT_TRUE(plus);
        EXPECT_EQ(layout.position(*plus), "AD12");

        // Recording stores the position and labels it as the layout does.
        const auto rec = record("ctrl+" + QString::number(*plus));
        ASSERT_EQ(rec, (HotKeyBinding{30, 4096, "+"})) << describe(rec);
        EXPECT_EQ(rec->caps(), QStringList({"Ctrl", "+"}));

        struct Case {
            const char *modifiers;
            const char *position;
            std::optional<HotKeyBinding> expected;
        };
        const Case cases[] = {
            {"super", "BKSL", HotKeyBinding{42, 256, "#"}},
            {"alt", "AD06", HotKeyBinding{16, 2048, "Z"}},
            {"ctrl", "AC10", HotKeyBinding{41, 4096, "\u00D6"}},
            {"ctrl", "AE11", HotKeyBinding{27, 4096, "SS"}},
            {"ctrl", "TLDE", HotKeyBinding{50, 4096, "^"}}, // a dead key shows its accent
            {"ctrl", "AE12", HotKeyBinding{24, 4096, "\u00B4"}},
            {"ctrl", "LSGT", std::nullopt}, // no place on the ANSI map
        };
        for (const Case &c : cases) {
            const auto key = layout.xKeyCode(c.position);
            ASSERT_TRUE(key) << c.position;
            const auto got = record(QString("%1+%2").arg(c.modifiers).arg(*key));
            EXPECT_EQ(got, c.expected) << c.position << ": " << describe(got);
        }
        expectEveryTableKeyRecordable(layout);

        // The stored binding grabs that same key: Ctrl with the "0" key (where "=" is, which the
        // US symbols would have made of "+") stays quiet, Ctrl with "+" fires.
        enum { Plus = 1, Mark = 2 };
        HotKeyGrabber grabber;
        QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
        ASSERT_EQ(grabber.grab(Plus, KeyCodes::position(rec->keyCode),
                               quint16(KeyCodes::xModifiers(rec->modifiers))),
                  HotKeyGrabber::Result::Grabbed);
        ASSERT_EQ(grabber.grab(Mark, "FK07", 0), HotKeyGrabber::Result::Grabbed);
        const auto zero = layout.xKeyCode("AE10");
        ASSERT_TRUE(zero);
        ASSERT_TRUE(type("ctrl+" + QString::number(*zero)));
        ASSERT_TRUE(type("F7"));
        ASSERT_TRUE(waitFor([&] { return !pressed.isEmpty(); }));
        EXPECT_EQ(pressed.size(), 1);
        EXPECT_EQ(pressed[0][0].toInt(), Mark);
        ASSERT_TRUE(type("ctrl+" + QString::number(*plus)));
        ASSERT_TRUE(waitFor([&] { return pressed.size() == 2; }));
        EXPECT_EQ(pressed[1][0].toInt(), Plus);
    }
    // The layout in effect before is back, and read as such.
    EXPECT_EQ(KeyboardLayout::current().text(*plus), "]");
}
