// The panel on the test display when a monitor goes away: a sliver left on the remaining one is not
// enough, the panel comes back to its starting place.
#include "X11Desktop.h"
#include "platform/Ewmh.h"
#include "shell/OverlayPanel.h"

#include <QGuiApplication>
#include <QScreen>

using namespace pevrix;
using namespace pevrix::test;

namespace {

bool xrandr(const QStringList &args) {
    return runProgram("xrandr", args, 10000) == 0;
}

QString screensText() {
    QStringList out;
    for (QScreen *s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        out << QStringLiteral("%1 %2x%3+%4+%5")
                   .arg(s->name())
                   .arg(g.width())
                   .arg(g.height())
                   .arg(g.x())
                   .arg(g.y());
    }
    return out.join(", ");
}

// The display split into two RandR monitors, left and right, for the test's life.
class TwoMonitors {
public:
    TwoMonitors() {
        const QRect whole = QGuiApplication::primaryScreen()->geometry();
        half = whole.width() / 2;
        const auto spec = [&](int x) {
            return QStringLiteral("%1/300x%2/200+%3+0").arg(half).arg(whole.height()).arg(x);
        };
        made = xrandr({"--setmonitor", "pevrix-left", spec(0), "screen"}) &&
               xrandr({"--setmonitor", "pevrix-right", spec(half), "none"});
    }
    ~TwoMonitors() {
        xrandr({"--delmonitor", "pevrix-right"});
        xrandr({"--delmonitor", "pevrix-left"});
    }
    bool made = false;
    int half = 0;
};

} // namespace

TEST(OverlayPanelX11, ASliverLeftOnTheRemainingMonitorIsPutBack) {
    TwoMonitors monitors;
    ASSERT_TRUE(monitors.made);
    ASSERT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 2; }, 10000))
        << screensText().toStdString();

    OverlayPanel panel;
    panel.showWithoutActivating();
    const auto id = quint32(panel.winId());
    const auto where = [&] { return Ewmh::clientGeometry(id); };
    // 62 px on the left monitor, the rest on the right one.
    const QPoint sliver(monitors.half - 62, 200);
    panel.move(sliver);
    ASSERT_TRUE(waitFor([&] { return where() && where()->topLeft() == sliver && panel.pos() == sliver; }))
        << "the window manager placed it at " << (where() ? where()->x() : -1);

    ASSERT_TRUE(xrandr({"--delmonitor", "pevrix-right"}));
    ASSERT_TRUE(waitFor([] { return QGuiApplication::screens().size() == 1; }, 10000))
        << screensText().toStdString();
    // Put back at its start, unless the window manager moved it within reach first (openbox
    // sometimes does): either way the user can reach it on the monitor that is left.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(waitFor([&] { return where() && OverlayPanel::reachable(*where(), {available}); }))
        << "the panel stayed at " << panel.pos().x() << "," << panel.pos().y() << " on "
        << screensText().toStdString();
}
