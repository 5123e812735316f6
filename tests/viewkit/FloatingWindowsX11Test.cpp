// The hover tip and the screenshot preview on a real X server with a window manager.
#include "TempHome.h"
#include "X11Desktop.h"
#include "platform/Ewmh.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"
#include "viewkit/HoverTip.h"
#include "viewkit/ScreenshotPreview.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace pevrix {
namespace {

// Runs the tip and the preview as real top-level windows and checks what the window manager makes
// of them: focus, position, taskbar state and closing. The tip tests replace its clock and
// pointer, so a tip comes due when the test moves `now`, not when time passes. Window changes
// arrive asynchronously, so most checks poll through waitFor, which is also given a description of
// the window. Each test opens with a TempHome, ahead of the preferences store it uses.
TEST(FloatingWindows, TipShowsWithoutTakingFocus) {
    test::TempHome home;
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    QWidget main;
    main.resize(200, 100);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &main; },
                              [&] { return test::describeWindow(&main); }));

    HoverTip tip(prefs);
    qint64 now = 0;
    tip.clock = [&] { return now; };
    tip.pointer = [] { return QPointF(150, 150); };
    tip.schedule(&main, "Start a session");
    // Scheduled at 0 with a delay of 350 ms, the tip is due exactly now.
    now = 350;
    tip.showIfDue();
    ASSERT_TRUE(tip.window());
    EXPECT_TRUE(test::waitFor(
        [&] { return tip.window()->windowHandle() && tip.window()->windowHandle()->isExposed(); },
        [&] { return test::describeWindow(tip.window()); }));
    // The tip is centred on the pointer's x, and its top sits 18 below the pointer: 150 + 18 =
    // 168.
    EXPECT_EQ(tip.window()->pos(), QPoint(150 - tip.window()->width() / 2, 168));
    // Leaves time for a late activation to arrive; checked at once, the next line could pass too
    // early.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &main); // the tip never activates
    tip.hide(&main);
    EXPECT_TRUE(test::waitFor([&] { return !tip.window()->isVisible(); },
                              [&] { return test::describeWindow(tip.window()); }));
}

TEST(FloatingWindows, TipStaysOutOfTheTaskbarAsItsStoreSays) {
    test::TempHome home;
    // A store of the tip's own, not the environment's (where the preference is on by default).
    PreferencesStore prefs(home.root() + "/tip/preferences.json");
    AppSettings(prefs).setHideFromScreenShare(false);
    HoverTip tip(prefs);
    qint64 now = 0;
    tip.clock = [&] { return now; };
    tip.pointer = [] { return QPointF(150, 150); };
    QWidget owner;
    const auto show = [&] {
        tip.schedule(&owner, "Hide from taskbar");
        // Adds to the clock rather than setting it, so a second call is also a full delay after
        // its own schedule.
        now += HoverTipState::delayMs;
        tip.showIfDue();
        return tip.window() &&
               test::waitFor(
                   [&] { return tip.window()->windowHandle() && tip.window()->windowHandle()->isExposed(); },
                   [&] { return test::describeWindow(tip.window()); });
    };
    const auto skipsTaskbar = [&] {
        return Ewmh::states(Ewmh::WindowId(tip.window()->winId())).contains("_NET_WM_STATE_SKIP_TASKBAR");
    };
    ASSERT_TRUE(show());
    // An absent state gives nothing to wait for, so it is read once, after the window is exposed.
    EXPECT_FALSE(skipsTaskbar());
    tip.hide(&owner);
    AppSettings(prefs).setHideFromScreenShare(true); // read at the next show
    ASSERT_TRUE(show());
    EXPECT_TRUE(test::waitFor(skipsTaskbar, [&] { return test::describeWindow(tip.window()); }));
    tip.hide(&owner);
}

TEST(FloatingWindows, PreviewComesToTheFrontAndEscapeClosesIt) {
    test::TempHome home;
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    ScreenshotPreview preview(prefs);
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    preview.show(image);
    ASSERT_TRUE(preview.window());
    QWidget *window = preview.window();
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; },
                              [&] { return test::describeWindow(window); }));
    // The key goes to the focus widget, which exists only once the preview is active, hence the
    // ASSERT before it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Asks the preview again instead of using `window`, which may no longer be valid after
    // closing.
    EXPECT_TRUE(test::waitFor([&] { return preview.window() == nullptr; }));
}

} // namespace
} // namespace pevrix
