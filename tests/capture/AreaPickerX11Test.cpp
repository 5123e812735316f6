// The capture-area picker on a real X server, driven with xdotool: a drag stores the area and
// "region", a small drag is discarded, Escape stores nothing, and the picture shows the dimmed
// screen with the dragged part undimmed.
#include "X11Desktop.h"

#include "TempHome.h"
#include "capture/AreaPicker.h"
#include "capture/ScreenCapture.h"
#include "platform/Ewmh.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class AreaPickerX11 : public TempHomeTest {
protected:
    void SetUp() override {
        picker.onPicked = [this] { ++picked; };
        AppSettings(prefs).setCaptureArea("window");
    }
    // Starts the picker and waits until its window is on screen and focused.
    testing::AssertionResult open() {
        picker.start();
        return waitFor(
            [&] {
                const auto windows = picker.windows();
                return windows.size() == QGuiApplication::screens().size() &&
                       windows.last()->isActiveWindow() && windows.last()->windowHandle()->isExposed();
            },
            [&] {
                return QString("%1 windows for %2 screens; last: ")
                           .arg(picker.windows().size())
                           .arg(QGuiApplication::screens().size()) +
                       describeWindow(picker.windows().isEmpty() ? nullptr : picker.windows().last());
            });
    }
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    AreaPicker picker{prefs};
    int picked = 0;
};

} // namespace

TEST_F(AreaPickerX11, ADragStoresTheAreaAndRegion) {
    ASSERT_TRUE(open());
    QWidget *view = picker.windows().first();
    EXPECT_EQ(view->geometry(), QGuiApplication::primaryScreen()->geometry());   // managed, full screen
    EXPECT_TRUE(Ewmh::clientStacking().contains(Ewmh::WindowId(view->winId()))); // not override-redirect
    // Dragged from lower right to upper left: the rectangle is the same.
    ASSERT_TRUE(xdotool({"mousemove", "400", "500", "mousedown", "1", "mousemove", "250", "300", "mousemove",
                         "100", "200", "mouseup", "1"}));
    ASSERT_TRUE(waitFor([&] { return picked == 1; }));
    EXPECT_EQ(AppSettings(prefs).captureArea(), "region");
    const auto region = AppSettings(prefs).captureRegion();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->display, ScreenCapture::displayID(QGuiApplication::primaryScreen()));
    EXPECT_EQ(region->rect, QRectF(100, 200, 300, 300));
    EXPECT_TRUE(picker.windows().isEmpty());
}

TEST_F(AreaPickerX11, ASmallDragIsDiscardedAndEscapeStoresNothing) {
    ASSERT_TRUE(open());
    // 20 points wide: discarded, the picker stays open for another try.
    ASSERT_TRUE(xdotool({"mousemove", "100", "100", "mousedown", "1", "mousemove", "110", "200", "mousemove",
                         "120", "300", "mouseup", "1"}));
    ASSERT_TRUE(xdotool({"key", "a"})); // swallowed
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    ASSERT_TRUE(waitFor([&] { return picker.windows().isEmpty(); },
                        [&] { return QString("%1 picker windows").arg(picker.windows().size()); }));
    EXPECT_EQ(picked, 0);
    EXPECT_EQ(AppSettings(prefs).captureArea(), "window");
    EXPECT_FALSE(AppSettings(prefs).captureRegion());
}

TEST_F(AreaPickerX11, StartingAgainKeepsOneWindowPerScreen) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(open());
    EXPECT_EQ(picker.windows().size(), QGuiApplication::screens().size());
    QWidget *view = picker.windows().first();
    // Skips the taskbar like every window of ours while "hideFromScreenShare" is on (the default).
    EXPECT_TRUE(Ewmh::states(Ewmh::WindowId(view->winId())).contains("_NET_WM_STATE_SKIP_TASKBAR"));
    picker.cancel();
    picker.cancel();
    EXPECT_TRUE(picker.windows().isEmpty());
    EXPECT_EQ(picked, 0);
}

TEST_F(AreaPickerX11, PaintsTheScreenDimmedWithTheDraggedPartAsItIs) {
    HelperWindow helper({200, 150, 900, 360}); // white
    ASSERT_TRUE(helper.activate());
    ASSERT_TRUE(open());
    QWidget *view = picker.windows().first();
    ASSERT_TRUE(xdotool({"mousemove", "300", "250", "mousedown", "1", "mousemove", "500", "400"}));
    const auto pixel = [&](int x, int y) {
        return qGray(view->grab(QRect(x, y, 1, 1)).toImage().pixel(0, 0));
    };
    EXPECT_TRUE(waitFor([&] { return pixel(400, 300) > 240; })) << pixel(400, 300); // undimmed white
    const int dimmed = pixel(800, 450);                                             // white under the dim
    EXPECT_GT(dimmed, 150);
    EXPECT_LT(dimmed, 180);
    ASSERT_TRUE(xdotool({"mouseup", "1"}));
    EXPECT_TRUE(waitFor([&] { return picked == 1; }));
}
