// The Shortcuts page on the test desktop: real clicks on the caps, a capture that ends with its
// page, and a shortcut another X client holds.
#include "SettingsFixture.h"
#include "X11Desktop.h"
#include "platform/HotKeyGrabber.h"
#include "settings_window/SettingsRootView.h"
#include "settings_window/ShortcutsPage.h"
#include "store/KeyCodes.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Modals.h"
#include "viewkit/PlainButton.h"

#include <QApplication>
#include <QProcess>
#include <QWindow>

namespace pevrix {
namespace {

// Another program holding ctrl+Return for as long as it lives.
class OtherProgram {
public:
    // Output may come in pieces, so it is gathered until a full line is there. If the program does
    // not start, or stays silent until the time is up, the text lacks "held" and m_held stays
    // false.
    OtherProgram() {
        m_process.start(PEVRIX_GRAB_HOLDER, QStringList());
        QByteArray out;
        test::waitFor(
            [&] {
                out += m_process.readAllStandardOutput();
                return out.contains('\n');
            },
            10000);
        m_held = out.startsWith("held");
    }
    // Closing the program's stdin makes its read return 0, on which it quits and its grab ends
    // with its X connection. The last wait collects a process that had to be killed, and returns
    // at once if it has already finished.
    ~OtherProgram() {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool holdsGrab() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

class ShortcutsX11 : public test::TempHomeTest, public test::SettingsSet {
protected:
    void SetUp() override {
        SettingsModel &s = model();
        s.onRecordingChanged = [this](bool on) { calls << (on ? "recording" : "stopped"); };
        s.onHotKeysChanged = [this] { calls << "hotkeys"; };
        view = std::make_unique<SettingsRootView>(
            s, *account, SettingsRootView::standardFactories(modes, sessions, modals));
        view->resize(960, 700);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(test::waitFor(
            [&] { return view->windowHandle()->isExposed() && QApplication::activeWindow() == view.get(); },
            [&] { return test::describeWindow(view.get()); }));
        s.go(SettingsPage::Shortcuts);
        // Looked up after go(), when the page is part of the view's widget tree. The view owns it,
        // so the pointer is dead once TearDown resets the view.
        page = view->findChild<ShortcutsPage *>();
        ASSERT_TRUE(page);
    }
    void TearDown() override {
        view.reset();
        resetModel();
    }
    // Returns whether xdotool ran, not whether the click was handled, so callers wait for its
    // effect. With --sync the pointer has arrived before the button goes down.
    bool click(QWidget *w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        return test::xdotool(
            {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }

    // The stores and modals are declared before the view that uses them: members are destroyed in
    // reverse order, so they outlive it.
    ModeStore modes{Paths::fromEnvironment(), prefs};
    SessionStore sessions{Paths::fromEnvironment()};
    RecordingModals modals;
    std::unique_ptr<SettingsRootView> view;
    ShortcutsPage *page = nullptr;
    QStringList calls;
};

TEST_F(ShortcutsX11, ClickingTheCapsCapturesAndLeavingThePageEndsIt) {
    SettingsModel &s = model();
    ASSERT_TRUE(click(page->keyButton(HotKeyAction::ask)));
    ASSERT_TRUE(test::waitFor([&] { return s.recording() == HotKeyAction::ask; }));
    EXPECT_EQ(page->shownLabel(HotKeyAction::ask), QStringList{"Press keys…"});
    ASSERT_TRUE(test::xdotool({"key", "ctrl+alt+k"}));
    ASSERT_TRUE(test::waitFor([&] { return !s.recording(); }));
    EXPECT_EQ(page->shownLabel(HotKeyAction::ask), (QStringList{"Ctrl", "Alt", "K"}));
    EXPECT_TRUE(page->resetButton(HotKeyAction::ask)->isEnabled());

    // Drops the first capture's calls, so the list below holds those of the second alone.
    calls.clear();
    ASSERT_TRUE(click(page->keyButton(HotKeyAction::listen)));
    ASSERT_TRUE(test::waitFor([&] { return s.recording() == HotKeyAction::listen; }));
    s.go(SettingsPage::General);
    // No key was sent and nothing is waited for: go() itself ends the capture.
    EXPECT_FALSE(s.recording());
    EXPECT_EQ(calls, (QStringList{"recording", "stopped", "hotkeys"}));
}

TEST_F(ShortcutsX11, AShortcutAnotherProgramHoldsIsShownAsTaken) {
    OtherProgram other;
    ASSERT_TRUE(other.holdsGrab());
    // The registration as the shell makes it, for the two actions bound here.
    SettingsModel &s = model();
    HotKeyBindings bindings = s.bindings();
    // Has to be the combination the other program grabs, "RTRN" with Control, here in its stored
    // form. The loop below turns it into a key position and an X modifier mask.
    bindings[HotKeyAction::ask] = {36, 0x1000, "↩"};
    // The loop reads s.bindings(), not this local copy, so the change gets there through the
    // preferences.
    HotKeyBinding::save(bindings, prefs);
    // X lets one client hold a given key and modifier combination on a window. A second client's
    // grab fails, and that is the refusal this test needs.
    HotKeyGrabber grabber;
    HotKeyResults results;
    for (HotKeyAction action : {HotKeyAction::ask, HotKeyAction::toggle}) {
        const HotKeyBinding b = s.bindings().at(action);
        const auto x = quint16(KeyCodes::xModifiers(b.modifiers));
        const auto got = grabber.grab(int(action), KeyCodes::position(b.keyCode), x);
        results[action] = got == HotKeyGrabber::Result::Refused ? HotKeyRegistration::Refused
                                                                : HotKeyRegistration::Registered;
    }
    s.setHotKeyResults(results);
    EXPECT_EQ(page->shownProblem(HotKeyAction::ask), "Another program uses this shortcut.");
    // The counter-check: a combination that could be grabbed shows no problem at all.
    EXPECT_EQ(page->shownProblem(HotKeyAction::toggle), std::nullopt);
}

} // namespace
} // namespace pevrix
