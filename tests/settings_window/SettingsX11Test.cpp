// The settings window on the test desktop, driven from outside with xdotool: shortcut capture
// through the keyboard and the real screen-area picker.
#include "SettingsFixture.h"
#include "X11Desktop.h"
#include "settings_window/GeneralPage.h"
#include "settings_window/Picker.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsRootView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

namespace pevrix {
namespace {

// Drives a live SettingsRootView with xdotool's key and mouse input and checks the result in the
// model, in the saved preferences and in the order of the model's callbacks. SetUp points both
// callbacks at one list, then shows the window and waits until it can take input. A capture test
// calls record(), sends keys, waits until recording() is empty and then reads what was stored. The
// waits are needed because xdotool's events arrive through the event loop, some time after the
// command has returned. The picker test works the same way, with drags in place of keys.
class SettingsX11 : public test::TempHomeTest, public test::SettingsSet {
protected:
    void SetUp() override {
        SettingsModel &s = model();
        s.onRecordingChanged = [this](bool on) { calls << (on ? "recording" : "stopped"); };
        s.onHotKeysChanged = [this] { calls << "hotkeys"; };
        view = std::make_unique<SettingsRootView>(s, *account);
        view->setWindowTitle("Pevrix Settings");
        view->resize(960, 700);
        view->show();
        view->activateWindow();
        // xdotool types into whichever window has the focus, so a test that ran before this one is
        // active would send its keys elsewhere. The second function supplies the text for a failed
        // wait.
        ASSERT_TRUE(test::waitFor(
            [&] { return view->windowHandle()->isExposed() && QApplication::activeWindow() == view.get(); },
            [&] { return test::describeWindow(view.get()); }));
    }
    void TearDown() override {
        // The view was built on the model, so it goes first. In the other order its destructor
        // could reach a model that was already reset.
        view.reset();
        resetModel();
    }
    // Loads from the preferences and not from the model, so a match shows that the binding was
    // saved, not just held in memory.
    HotKeyBinding stored(HotKeyAction action) { return HotKeyBinding::load(prefs).at(action); }

    std::unique_ptr<SettingsRootView> view;
    // Compared as a whole list, so a missing, repeated or misplaced callback fails the test.
    QStringList calls;
};

TEST_F(SettingsX11, ACombinationIsStoredAndSaved) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    ASSERT_TRUE(test::xdotool({"key", "super+shift+k"}));
    ASSERT_TRUE(test::waitFor([&] { return !s.recording(); }));
    // Held modifiers combine into one mask: super+shift gives 0x100 | 0x200, which is 0x300.
    const HotKeyBinding superShiftK{40, 0x100 | 0x200, "K"};
    EXPECT_EQ(s.bindings().at(HotKeyAction::ask), superShiftK);
    EXPECT_EQ(stored(HotKeyAction::ask), superShiftK);
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys"}));
}

TEST_F(SettingsX11, EscapeWithSuperCancelsAndDeleteKeysClear) {
    SettingsModel &s = model();
    const HotKeyBinding before = stored(HotKeyAction::listen);
    s.record(HotKeyAction::listen);
    ASSERT_TRUE(test::xdotool({"key", "super+Escape"}));
    ASSERT_TRUE(test::waitFor([&] { return !s.recording(); }));
    EXPECT_EQ(stored(HotKeyAction::listen), before);
    // A cancelled capture makes the same three calls as a stored one, so "hotkeys" does not mean
    // that a binding changed.
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys"}));

    for (const char *key : {"BackSpace", "Delete"}) {
        // Without the reset, Delete would find the binding already cleared by BackSpace, and the
        // check would pass even if Delete cleared nothing.
        s.reset(HotKeyAction::listen);
        s.record(HotKeyAction::listen);
        ASSERT_TRUE(test::xdotool({"key", key}));
        ASSERT_TRUE(test::waitFor([&] { return !s.recording(); })) << key;
        // A cleared action loads as an empty binding; it does not fall back to its default.
        EXPECT_EQ(stored(HotKeyAction::listen), HotKeyBinding{}) << key;
        EXPECT_EQ(stored(HotKeyAction::ask), HotKeyBinding::defaults().at(HotKeyAction::ask)) << key;
    }
}

TEST_F(SettingsX11, BareKeysAndShiftAloneAreSwallowed) {
    SettingsModel &s = model();
    // With the focus in the search field, a key that slipped past the capture would show up as
    // text there.
    view->searchField()->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return view->searchField()->hasFocus(); },
                              [&] { return test::describeWindow(view.get()); }));
    s.record(HotKeyAction::ask);
    ASSERT_TRUE(test::xdotool({"key", "a", "shift+a", "b"}));
    // Then a real combination ends the capture: everything before it was handled by then.
    ASSERT_TRUE(test::xdotool({"key", "ctrl+j"}));
    ASSERT_TRUE(test::waitFor([&] { return !s.recording(); }));
    EXPECT_EQ(view->searchField()->text(), "");
    EXPECT_EQ(s.search(), "");
    EXPECT_EQ(stored(HotKeyAction::ask), (HotKeyBinding{38, 0x1000, "J"}));
    // With the capture over, typing reaches the field again.
    ASSERT_TRUE(test::xdotool({"key", "a"}));
    ASSERT_TRUE(test::waitFor([&] { return s.search() == "a"; }));
}

TEST_F(SettingsX11, RecordingAnotherActionEndsTheFirstInOrder) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    s.record(HotKeyAction::newChat);
    // Compared without a wait: record() makes its callbacks before it returns. The first capture
    // is closed completely before the second one reports its start.
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys", "recording"}));
    ASSERT_TRUE(test::xdotool({"key", "ctrl+alt+n"}));
    ASSERT_TRUE(test::waitFor([&] { return !s.recording(); }));
    EXPECT_EQ(stored(HotKeyAction::newChat).caps(), (QStringList{"Ctrl", "Alt", "N"}));
    EXPECT_EQ(stored(HotKeyAction::ask), HotKeyBinding::defaults().at(HotKeyAction::ask));
}

TEST_F(SettingsX11, ClosingTheWindowEndsTheCapture) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    view->close();
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys"}));
}

TEST_F(SettingsX11, FocusingAnotherProgramEndsTheCapture) {
    SettingsModel &s = model();
    s.record(HotKeyAction::ask);
    test::HelperWindow other({100, 100, 400, 300}, PEVRIX_CAPTURE_HELPER);
    ASSERT_TRUE(other.activate());
    // Nothing here tells the model to stop. The loss of focus has to arrive as an event first,
    // hence the wait.
    EXPECT_TRUE(test::waitFor([&] { return !s.recording(); }));
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys"}));
}

// The real picker: a drag too narrow is ignored, a good one updates the area's subtitle, Escape
// leaves "region" without an area.
TEST_F(SettingsX11, TheAreaPickerFeedsTheScreenshotAreaRow) {
    SettingsModel &s = model();
    auto *page = qobject_cast<GeneralPage *>(view->pageView());
    ASSERT_TRUE(page);
    SettingRow *row = page->rowFor("captureArea");
    // Opens nothing itself: it waits until there is one picker window per screen and the last can
    // take input. The count is tested first, so last() is not called on an empty list while a
    // screen exists.
    const auto openPicker = [&] {
        return test::waitFor(
            [&] {
                const auto windows = areaPicker.windows();
                return windows.size() == QGuiApplication::screens().size() &&
                       windows.last()->isActiveWindow() && windows.last()->windowHandle()->isExposed();
            },
            [&] {
                return QString("%1 windows for %2 screens; last: ")
                           .arg(areaPicker.windows().size())
                           .arg(QGuiApplication::screens().size()) +
                       test::describeWindow(areaPicker.windows().isEmpty() ? nullptr
                                                                           : areaPicker.windows().last());
            });
    };
    emit page->areaPicker()->activated(2); // "Selected area", none stored: the picker opens
    // The choice is saved before an area is drawn, so "region" with no area is a state the row has
    // to show.
    EXPECT_EQ(prefs.string("captureArea"), "region");
    ASSERT_TRUE(openPicker());
    EXPECT_EQ(row->subtitle(), "Drag over the area to use.");
    const int tick = s.tick();
    // The second drag starts once Qt has had the first one's release: sent in one burst, a busy
    // machine hands Qt the first press and the last release only, one drag from corner to corner.
    test::EventCounter releases(QEvent::MouseButtonRelease);
    // On the application the filter sees releases for whichever picker window gets them. One
    // release can pass it more than once, for the native window and then for the widget.
    qApp->installEventFilter(&releases);
    // From (100, 100) to (110, 400) is 10 wide and 300 high, so it is the width alone that
    // disqualifies it.
    ASSERT_TRUE(test::xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "105", "250",
                               "mousemove", "110", "400", "mouseup", "1"}));
    ASSERT_TRUE(test::waitFor(
        [&] { return releases.count > 0; },
        [&] { return "no release; picker: " + test::describeWindow(areaPicker.windows().value(0)); }));
    qApp->removeEventFilter(&releases);
    // Ignored: the picker stays; a good drag then stores the area.
    ASSERT_TRUE(test::xdotool({"mousemove", "300", "200", "mousedown", "1", "mousemove", "400", "250",
                               "mousemove", "500", "300", "mouseup", "1"}));
    ASSERT_TRUE(test::waitFor([&] { return areaPicker.windows().isEmpty(); }));
    // One step for two drags: the narrow one did not touch the tick.
    EXPECT_EQ(s.tick(), tick + 1);
    EXPECT_EQ(row->subtitle(), QString::fromUtf8("Only the area you selected (200×100)."));
    // The press at (300, 200) is the corner, and the release at (500, 300) makes the size 200 by
    // 100.
    EXPECT_EQ(AppSettings(prefs).captureRegion()->rect, QRectF(300, 200, 200, 100));

    // Escape from a new pick stores nothing.
    prefs.remove("captureRegion");
    s.pickArea();
    ASSERT_TRUE(openPicker());
    ASSERT_TRUE(test::xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::waitFor([&] { return areaPicker.windows().isEmpty(); }));
    EXPECT_EQ(s.captureArea(), "region");
    EXPECT_FALSE(AppSettings(prefs).captureRegion());
    // The area was removed directly in the preferences, so the tick is bumped by hand before the
    // subtitle is read.
    s.bumpTick();
    EXPECT_EQ(row->subtitle(), "Drag over the area to use.");
}

} // namespace
} // namespace pevrix
