// The X server and window manager of the test environment: a window we show is mapped and
// managed (the window manager gives it a frame).
#include "X11Desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace pevrix::test;

TEST(TestEnvironment, AWindowIsMappedAndManagedOnTheXServer) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QWidget w;
    w.setWindowTitle("pevrix-env-probe");
    w.resize(320, 200);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed(); },
                        [&] { return describeWindow(&w); }));
    const QString id = QString::number(w.winId());
    QString state;
    EXPECT_TRUE(waitFor(
        [&] {
            QProcess info;
            info.start("xwininfo", {"-id", id});
            info.waitForFinished(5000);
            state = QString::fromUtf8(info.readAllStandardOutput());
            return state.contains("Map State: IsViewable");
        },
        10000))
        << state.toStdString();
    QProcess wm;
    wm.start("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
    wm.waitForFinished(5000);
    EXPECT_TRUE(wm.readAllStandardOutput().contains("_NET_FRAME_EXTENTS(CARDINAL)"));
}
