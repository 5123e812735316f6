// The hover tip and the screenshot preview on a real X server with a window manager.
#include "TempHome.h"
#include "WaitFor.h"
#include "overlay/HoverTip.h"
#include "overlay/ScreenshotPreview.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace pevrix {
namespace {

TEST(FloatingWindows, TipShowsWithoutTakingFocus) {
    test::TempHome home;
    QWidget main;
    main.resize(200, 100);
    main.show();
    main.activateWindow();
    // The main window must be active first, or the later check that it stayed active would prove
    // nothing.
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == &main; }));

    HoverTip &tip = HoverTip::shared();
    qint64 now = 0;
    // The delay runs on this number instead of real time: scheduled at 0, the tip is due at 350.
    tip.clock = [&] { return now; };
    tip.pointer = [] { return QPointF(150, 150); };
    tip.schedule(&main, "Start a session");
    now = 350;
    tip.showIfDue();
    ASSERT_TRUE(tip.window());
    EXPECT_TRUE(test::waitFor(
        [&] { return tip.window()->windowHandle() && tip.window()->windowHandle()->isExposed(); }));
    // Centred on the pointer and 18 pixels below it: 150 + 18 = 168.
    EXPECT_EQ(tip.window()->pos(), QPoint(150 - tip.window()->width() / 2, 168));
    // Focus changes arrive late from the window manager, so it gets time to make one.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &main); // the tip never activates
    tip.hide(&main);
    EXPECT_TRUE(test::waitFor([&] { return !tip.window()->isVisible(); }));
}

TEST(FloatingWindows, PreviewComesToTheFrontAndEscapeClosesIt) {
    test::TempHome home;
    ScreenshotPreview preview;
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    preview.show(image);
    ASSERT_TRUE(preview.window());
    QWidget *window = preview.window();
    // The key below goes to the focus widget, which is null until a window of the application is
    // active.
    ASSERT_TRUE(test::waitFor([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Closing drops the window, so the local pointer must not be used from here on.
    EXPECT_TRUE(test::waitFor([&] { return preview.window() == nullptr; }));
}

} // namespace
} // namespace pevrix
