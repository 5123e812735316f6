// The shell's hot keys and windows on the test display with its window manager: presses made with
// xdotool act, keys another program holds are refused for their action only, and focus goes where
// the user expects.
#include "../platform/DesktopClients.h"
#include "DelegateFixture.h"
#include "X11Desktop.h"
#include "platform/Ewmh.h"
#include "settings_window/ShortcutsPage.h"
#include "store/AppSettings.h"

#include <QLineEdit>
#include <QMoveEvent>

using namespace pevrix;
using namespace pevrix::test;

namespace {

constexpr quint16 kSuper = 64;
constexpr quint16 kShift = 1;
constexpr quint32 kUpSym = 0xff52, kDownSym = 0xff54, kRSym = 0x72, kBackslashSym = 0x5c;

// A window of another program (the capture tests' helper), to hold the focus.
class OtherWindow : public HelperWindow {
public:
    OtherWindow()
        : HelperWindow({100, 600, 400, 300}, PEVRIX_CAPTURE_HELPER) {}
};

bool viewable(QWidget *w) {
    return w && w->isVisible() && Ewmh::isViewable(Ewmh::WindowId(w->winId()));
}

class ShellX11 : public DelegateTest {
protected:
    ShellX11() {
        realActivation = true;
        panelContent = [this](AssistantModel &, std::function<void(qreal)>) {
            field = new QLineEdit;
            return field;
        };
    }
    QPointer<QLineEdit> field;
    // What the desktop shows of the panel and the settings window, and where the keys go.
    const std::function<QString()> seen = [this] {
        const QWidget *focus = QApplication::focusWidget();
        return "panel: " + describeWindow(delegate ? delegate->panel() : nullptr) +
               "; settings: " + describeWindow(delegate ? delegate->settingsWindow() : nullptr) +
               "; focus in " + (focus ? focus->metaObject()->className() : "nothing");
    };
};

} // namespace

TEST_F(ShellX11, PressesAct) {
    launch();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen));
    ASSERT_TRUE(xdotool({"key", "super+backslash"})); // toggle
    EXPECT_TRUE(waitFor([&] { return !delegate->panel()->isVisible(); }, seen));
    ASSERT_TRUE(xdotool({"key", "super+backslash"}));
    EXPECT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen));
    const QPoint before = delegate->panel()->pos();
    ASSERT_TRUE(xdotool({"key", "super+Right"})); // moveRight, only while the panel shows
    EXPECT_TRUE(waitFor([&] { return delegate->panel()->pos() == before + QPoint(40, 0); }, seen));
    // An id no longer registered does nothing.
    const quint32 stale = delegate->hotKeys().nextID() - 1;
    delegate->registerHotKeys();
    ASSERT_FALSE(delegate->hotKeys().isRegistered(stale));
    delegate->hotKeys().press(stale);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->panel()->pos(), before + QPoint(40, 0));
}

TEST_F(ShellX11, PanelOnlyKeysAreHeldWhileThePanelShows) {
    launch();
    ASSERT_TRUE(delegate->panel()->isVisible());
    EXPECT_FALSE(KeyGrabClient(kUpSym, kSuper).holds()) << "moveUp is Pevrix's while the panel shows";
    delegate->togglePanel();
    EXPECT_TRUE(KeyGrabClient(kUpSym, kSuper).holds()) << "and another program's while it is hidden";
    // Recording a shortcut holds nothing, not even toggle.
    delegate->settingsRecordingChanged(true);
    EXPECT_TRUE(KeyGrabClient(kBackslashSym, kSuper).holds());
    delegate->settingsRecordingChanged(false);
    EXPECT_FALSE(KeyGrabClient(kBackslashSym, kSuper).holds());
}

TEST_F(ShellX11, AKeyAnotherProgramHoldsIsRefusedForItsActionOnly) {
    KeyGrabClient other(kRSym, kSuper); // newChat's Super+R
    ASSERT_TRUE(other.holds());
    QStringList logged;
    beforeLaunch = [&](AppDelegate &d) {
        d.hotKeys().systemLog = [&](const QString &line) { logged << line; };
    };
    HotKeyResults results;
    launch();
    delegate->registerHotKeys();
    results = delegate->lastHotKeyResults();
    EXPECT_EQ(results.at(HotKeyAction::newChat), HotKeyRegistration::Refused);
    EXPECT_EQ(results.at(HotKeyAction::toggle), HotKeyRegistration::Registered);
    EXPECT_EQ(results.at(HotKeyAction::settings), HotKeyRegistration::Registered);
    // The window manager may hold other keys too (the scroll keys): this one is told once, by name.
    EXPECT_EQ(logged.filter(QStringLiteral("Super+R")),
              QStringList{QString::fromUtf8("could not register the hot key Super+R of “Start a new "
                                            "chat” (key code 15, status 10) — another app may own it")});
}

// Scroll down (Super+Shift+Down) shares its key code with move down (Super+Down): the log names
// the one refused, the Shortcuts page keeps showing it while the settings hide the panel, and
// Super+Down moves the panel all along.
TEST_F(ShellX11, ARefusedPanelKeyIsNamedInTheLogAndStaysShownWhileThePanelHides) {
    KeyGrabClient other(kDownSym, kSuper | kShift);
    ASSERT_FALSE(KeyGrabClient(kDownSym, kSuper | kShift).holds())
        << "another program holds Super+Shift+Down";
    QStringList logged;
    beforeLaunch = [&](AppDelegate &d) {
        d.hotKeys().systemLog = [&](const QString &line) { logged << line; };
    };
    launch();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }));
    const HotKeyBindings bindings = HotKeyBinding::load(prefs);
    auto problem = [&](HotKeyAction action) {
        return ShortcutsPage::problem(action, delegate->lastHotKeyResults(), bindings);
    };
    EXPECT_EQ(problem(HotKeyAction::scrollDown), "Another program uses this shortcut.");
    EXPECT_EQ(problem(HotKeyAction::moveDown), std::nullopt);
    const QStringList named = logged.filter(QString::fromUtf8("“Scroll the response window down”"));
    ASSERT_EQ(named.size(), 1) << logged.join("\n").toStdString();
    EXPECT_TRUE(named[0].contains(QString::fromUtf8("⇧+Super+↓"))) << named[0].toStdString();
    EXPECT_TRUE(logged.filter(QString::fromUtf8("“Move the window position down”")).isEmpty());

    const QPoint before = delegate->panel()->pos();
    ASSERT_TRUE(xdotool({"key", "super+Down"}));
    EXPECT_TRUE(waitFor([&] { return delegate->panel()->pos() == before + QPoint(0, 40); }));

    const qsizetype lines = logged.size();
    delegate->showSettings(); // the panel hides: its keys are let go
    ASSERT_FALSE(delegate->panel()->isVisible());
    EXPECT_EQ(delegate->lastHotKeyResults().at(HotKeyAction::moveDown), HotKeyRegistration::Off);
    EXPECT_EQ(problem(HotKeyAction::scrollDown), "Another program uses this shortcut.");
    EXPECT_EQ(problem(HotKeyAction::moveDown), std::nullopt);
    delegate->settingsWindow()->close();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }));
    EXPECT_EQ(logged.size(), lines) << "a refusal already told is not told again at every show";
}

TEST_F(ShellX11, TwoActionsOnOneCombinationTheFirstKeepsIt) {
    HotKeyBindings bindings = HotKeyBinding::defaults();
    bindings[HotKeyAction::listen] = bindings[HotKeyAction::toggle];
    HotKeyBinding::save(bindings, prefs);
    launch();
    const HotKeyResults results = delegate->lastHotKeyResults();
    EXPECT_EQ(results.at(HotKeyAction::toggle), HotKeyRegistration::Registered);
    EXPECT_EQ(results.at(HotKeyAction::listen), HotKeyRegistration::SameAsOther);
    ASSERT_TRUE(xdotool({"key", "super+backslash"}));
    EXPECT_TRUE(waitFor([&] { return !delegate->panel()->isVisible(); }, seen)) << "the toggle acts";
    EXPECT_TRUE(calls.isEmpty()) << "not listen";
    // And the combination stays held after the pass.
    EXPECT_FALSE(KeyGrabClient(kBackslashSym, kSuper).holds());
}

TEST_F(ShellX11, WindowStatesFollowThePreference) {
    launch();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen));
    const auto panel = Ewmh::WindowId(delegate->panel()->winId());
    const auto has = [&](const QByteArray &state) { return Ewmh::states(panel).contains(state); };
    EXPECT_TRUE(
        waitFor([&] { return has("_NET_WM_STATE_ABOVE") && has("_NET_WM_STATE_SKIP_TASKBAR"); }, seen));
    EXPECT_TRUE(has("_NET_WM_STATE_STICKY") || Ewmh::desktop(panel) == Ewmh::kAllDesktops);
    AppSettings(prefs).setHideFromScreenShare(false);
    EXPECT_TRUE(waitFor([&] { return !has("_NET_WM_STATE_SKIP_TASKBAR"); }, seen));
    EXPECT_TRUE(has("_NET_WM_STATE_ABOVE"));
    EXPECT_FALSE(delegate->model().hiddenFromShare());
}

TEST_F(ShellX11, PanelShowsWithoutFocusAndTakesItOnAClick) {
    OtherWindow other;
    ASSERT_TRUE(other.activate());
    launch();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen));
    QCoreApplication::processEvents();
    EXPECT_EQ(Ewmh::activeWindow(), other.window()) << "shown without taking focus";
    ASSERT_TRUE(field);
    const QPoint at = field->mapToGlobal(field->rect().center());
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    EXPECT_TRUE(
        waitFor([&] { return Ewmh::activeWindow() == Ewmh::WindowId(delegate->panel()->winId()); }, seen));
    EXPECT_TRUE(waitFor([&] { return field->hasFocus(); }, seen));
}

// A window manager that reports the frameless panel at its frame's origin once it has mapped it
// (some do, in a race with the client): growing the panel keeps its place on screen.
TEST_F(ShellX11, ThePanelGrowsFromWhereItReallyIs) {
    launch();
    OverlayPanel *panel = delegate->panel();
    ASSERT_TRUE(waitFor([&] { return viewable(panel); }, seen));
    const auto id = quint32(panel->winId());
    const auto where = [&] { return Ewmh::clientGeometry(id); };
    const auto settled = [&] { return where() && where()->topLeft() == panel->pos(); };
    // Whether Qt took a report of the corner (a later one of the window manager may set it right).
    struct CornerWatch : QObject {
        bool took = false;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Move && static_cast<QMoveEvent *>(e)->pos() == QPoint(0, 0)) took = true;
            return false;
        }
    } watch;
    panel->installEventFilter(&watch);
    ASSERT_TRUE(waitFor(settled, seen));
    const QRect before = *where();
    ASSERT_NE(before.topLeft(), QPoint(0, 0));

    ASSERT_TRUE(reportUntilTaken(
        [&] {
            return reportWindowAt(id, {0, 0}, before.size());
        },
        [&] { return watch.took; }, seen))
        << "Qt took the report";
    panel->fit(before.height() + 120);
    ASSERT_TRUE(waitFor([&] { return where() && where()->height() == before.height() + 120; }, seen));
    EXPECT_EQ(where()->topLeft(), before.topLeft());
}

TEST_F(ShellX11, SettingsOpenedByHotKeyGetFocus) {
    OtherWindow other;
    launch();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen));
    ASSERT_TRUE(other.activate());
    ASSERT_TRUE(xdotool({"key", "super+comma"}));
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->settingsWindow()); }, seen));
    EXPECT_TRUE(waitFor(
        [&] { return Ewmh::activeWindow() == Ewmh::WindowId(delegate->settingsWindow()->winId()); }, seen))
        << "the window manager gave the settings window focus";
    EXPECT_FALSE(delegate->panel()->isVisible());
}

TEST_F(ShellX11, TheApplicationMenusKeysActInPevrixWindows) {
    launch();
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen));
    const QPoint at = field->mapToGlobal(field->rect().center());
    ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }, seen));
    ASSERT_TRUE(xdotool({"key", "ctrl+q"}));
    EXPECT_TRUE(waitFor([&] { return calls.contains("quit"); }));
    ASSERT_TRUE(xdotool({"key", "ctrl+comma"}));
    ASSERT_TRUE(waitFor([&] { return viewable(delegate->settingsWindow()); }, seen));
    EXPECT_TRUE(waitFor([&] { return delegate->settingsWindow()->isActiveWindow(); }, seen));
    ASSERT_TRUE(xdotool({"key", "ctrl+w"}));
    EXPECT_TRUE(waitFor([&] { return viewable(delegate->panel()); }, seen))
        << "closing settings brings the panel back";
    EXPECT_FALSE(delegate->settingsWindow()->isVisible());
    ASSERT_TRUE(xdotool({"click", "1"})); // the panel comes back without focus
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }, seen));
    ASSERT_TRUE(xdotool({"key", "ctrl+h"}));
    EXPECT_TRUE(waitFor([&] { return !delegate->panel()->isVisible(); }, seen));
}
