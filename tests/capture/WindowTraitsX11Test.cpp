// Window traits through the window manager: always on top and sticky, out of the taskbar and the
// pager, before or after the window is shown and again after it was hidden.
#include "X11Desktop.h"

#include "platform/Ewmh.h"
#include "platform/WindowTraits.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Waits for exposure, not just for show() to return, because the X server and the window manager
// map the window later. The handle is tested first: it is null until the native window exists.
testing::AssertionResult shown(QWidget &w) {
    w.show();
    return waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); },
                   [&] { return describeWindow(&w); });
}

// Reads the states afresh at each check, since the window manager changes them in its own time.
// With `present` false, every wanted state has to be gone: one of two still set keeps the wait
// going.
testing::AssertionResult hasStates(QWidget &w, const QList<QByteArray> &wanted, bool present = true) {
    return waitFor(
        [&] {
            const QList<QByteArray> states = Ewmh::states(Ewmh::WindowId(w.winId()));
            return std::all_of(wanted.begin(), wanted.end(),
                               [&](const QByteArray &s) { return states.contains(s) == present; });
        },
        [&] { return describeWindow(&w); });
}

// Sticky is the state or, with window managers like openbox, the desktop "all".
testing::AssertionResult sticky(QWidget &w, bool on = true) {
    // winId() creates the native window if there is none yet, so the id is valid for the whole
    // wait.
    const auto id = Ewmh::WindowId(w.winId());
    return waitFor(
        [&] {
            // A window with no desktop set compares unequal to kAllDesktops, so it counts as not
            // sticky. Turning sticky off therefore needs both signs gone.
            const bool is =
                Ewmh::states(id).contains("_NET_WM_STATE_STICKY") || Ewmh::desktop(id) == Ewmh::kAllDesktops;
            return is == on;
        },
        [&] { return QString("desktop %1; ").arg(Ewmh::desktop(id).value_or(0)) + describeWindow(&w); });
}

// Kept as two lists because each trait is switched off alone further down; `kOnTop + kSkip` asks
// for all three states.
const QList<QByteArray> kOnTop{"_NET_WM_STATE_ABOVE"};
const QList<QByteArray> kSkip{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};

} // namespace

TEST(WindowTraitsX11, StatesSetBeforeShowingHoldAndSurviveHiding) {
    QWidget w;
    w.resize(300, 200);
    WindowTraits::setAlwaysOnTop(&w, true);
    WindowTraits::applyHideFromScreenShare(&w, true);
    ASSERT_TRUE(shown(w));
    EXPECT_TRUE(hasStates(w, kOnTop + kSkip));
    EXPECT_TRUE(sticky(w));
    // Under EWMH the window manager drops the states of a withdrawn window. Nothing sets the
    // traits again here, so they must be put back on the next show.
    w.hide();
    ASSERT_TRUE(shown(w));
    EXPECT_TRUE(hasStates(w, kOnTop + kSkip));
    EXPECT_TRUE(sticky(w));
}

TEST(WindowTraitsX11, AWindowWithALayoutAndChildWidgetsGetsItsStatesToo) {
    // As every real window: a layout and widgets are its children before the traits are set.
    QWidget w;
    auto *layout = new QVBoxLayout(&w);
    layout->addWidget(new QLabel("Screenshot"));
    layout->addWidget(new QPushButton("Close"));
    w.resize(300, 200);
    WindowTraits::applyHideFromScreenShare(&w, true);
    WindowTraits::setAlwaysOnTop(&w, true);
    ASSERT_TRUE(shown(w));
    EXPECT_TRUE(hasStates(w, kOnTop + kSkip));
    w.hide();
    ASSERT_TRUE(shown(w));
    EXPECT_TRUE(hasStates(w, kOnTop + kSkip));
    // One watcher, however often the traits are set.
    WindowTraits::applyHideFromScreenShare(&w, true);
    // Children that are neither widgets nor layouts are counted, which leaves out the layout, the
    // label and the button.
    int watchers = 0;
    for (QObject *child : w.children())
        if (!child->isWidgetType() && !qobject_cast<QLayout *>(child)) ++watchers;
    EXPECT_EQ(watchers, 1);
}

TEST(WindowTraitsX11, StatesChangeOnAShownWindowWithoutHidingIt) {
    QWidget w;
    w.resize(300, 200);
    ASSERT_TRUE(shown(w));
    // Checked before any trait is set, so that finding the states later proves the calls added
    // them.
    EXPECT_TRUE(hasStates(w, kOnTop + kSkip, false));
    WindowTraits::setAlwaysOnTop(&w, true);
    WindowTraits::applyHideFromScreenShare(&w, true);
    // Changing a widget's window flags in Qt hides it, so visibility is checked straight after the
    // calls.
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(hasStates(w, kOnTop + kSkip));
    EXPECT_TRUE(sticky(w));
    WindowTraits::applyHideFromScreenShare(&w, false);
    EXPECT_TRUE(hasStates(w, kSkip, false));
    // Dropping the taskbar and pager states must leave the window on top.
    EXPECT_TRUE(hasStates(w, kOnTop));
    WindowTraits::setAlwaysOnTop(&w, false);
    EXPECT_TRUE(hasStates(w, kOnTop, false));
    EXPECT_TRUE(sticky(w, false));
    EXPECT_TRUE(w.isVisible());
}

TEST(WindowTraitsX11, NoCompositorRunsUnderOpenboxAndWindowsCannotHideFromCapture) {
    EXPECT_TRUE(Ewmh::windowManagerRunning());
    EXPECT_FALSE(WindowTraits::compositorActive());
    EXPECT_FALSE(WindowTraits::canHideFromCapture());
    // By EWMH, a compositing manager for screen 0 owns this selection.
    EXPECT_FALSE(Ewmh::selectionOwned("_NET_WM_CM_S0"));
    // Having no active window is fine; only a reported window with id 0 fails.
    EXPECT_FALSE(Ewmh::activeWindow() && *Ewmh::activeWindow() == 0);
}
