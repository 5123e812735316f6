// Recording a shortcut from real key presses on the X server: what Qt reports on X11 (the
// keysym at the shift level in effect, Super as Meta) must become the stored binding.
#include "store/HotKeyBinding.h"

#include "WaitFor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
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
            binding = HotKeyBinding::from(*event);
        }
    }
};

std::string describe(const std::optional<HotKeyBinding> &b) {
    if (!b) return "nothing";
    return std::to_string(b->keyCode) + " " + std::to_string(b->modifiers) + " " + b->key.toStdString();
}

bool type(const QString &keys) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", "--clearmodifiers", keys});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}
} // namespace

TEST(HotKeyRecordingX11, RealKeyPresses) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    Recorder w;
    w.resize(200, 100);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(waitFor(
        [&] { return w.windowHandle() && w.windowHandle()->isExposed() && w.isActiveWindow(); }, 10000));
    struct Case {
        const char *keys;
        std::optional<HotKeyBinding> expected;
    };
    const Case cases[] = {
        {"super+Return", HotKeyBinding{36, 256, "\u21A9"}},
        {"ctrl+shift+1", HotKeyBinding{18, 4608, "1"}},
        {"alt+shift+k", HotKeyBinding{40, 2560, "K"}},
        {"super+shift+backslash", HotKeyBinding{42, 768, "\\"}},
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
        w.pressed = false;
        w.binding.reset();
        ASSERT_TRUE(type(c.keys)) << c.keys;
        ASSERT_TRUE(waitFor([&] { return w.pressed; })) << c.keys;
        EXPECT_EQ(w.binding, c.expected) << c.keys << ": " << describe(w.binding);
    }
}
