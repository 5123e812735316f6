// Our windows during screenshots on a real X server: hidden for the grab, back after it unless
// their owner hid or closed them meanwhile, and grabs asked for during the wait take their turn.
#include "../platform/DesktopClients.h"
#include "X11Desktop.h"

#include "platform/Ewmh.h"
#include "platform/ScreenGrabber.h"

#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <memory>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Whether the picture holds a pixel of exactly `color` (the grab is lossless).
bool holdsColor(const QImage &image, QColor color) {
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixelColor(x, y) == color) return true;
    return false;
}

std::unique_ptr<QWidget> window(QColor color, QRect geometry) {
    auto w = std::make_unique<QWidget>();
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    w->setStyleSheet(QString("background: %1;").arg(color.name()));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setGeometry(geometry);
    w->show();
    return w;
}

testing::AssertionResult onScreen(QWidget &w) {
    return waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); },
                   [&] { return describeWindow(&w); }, 10000);
}

bool mapped(QWidget &w) {
    return w.testAttribute(Qt::WA_WState_Created) && Ewmh::isViewable(Ewmh::WindowId(w.winId()));
}

const QColor kTipColor(255, 0, 255), kPanelColor(0, 255, 0), kDialogColor(255, 128, 0);

} // namespace

TEST(ScreenGrabberX11, WindowsTheirOwnerHidOrClosedDuringTheWaitStayHidden) {
    HelperWindow helper({100, 100, 1000, 600}); // white, of another program
    ASSERT_TRUE(helper.activate());
    auto tip = window(kTipColor, {150, 150, 200, 100});
    const QRect placed(400, 150, 300, 200);
    auto panel = window(kPanelColor, placed);
    auto dialog = window(kDialogColor, {750, 150, 200, 200});
    ASSERT_TRUE(onScreen(*tip));
    ASSERT_TRUE(onScreen(*panel));
    ASSERT_TRUE(onScreen(*dialog));
    ASSERT_TRUE(placeWindow(*panel, placed));
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage picture;
    bool done = false;
    ScreenGrabber::grab(screen, QRect(QPoint(0, 0), screen->geometry().size()), qApp, [&](QImage image) {
        picture = std::move(image);
        done = true;
    });
    EXPECT_FALSE(done); // our windows were hidden: the others get time to repaint
    // Meanwhile their owners hide the tip and close the dialog.
    tip->hide();
    dialog->close();
    ASSERT_TRUE(waitFor([&] { return done; }, 10000));
    EXPECT_FALSE(holdsColor(picture, kTipColor));
    EXPECT_FALSE(holdsColor(picture, kPanelColor));
    EXPECT_FALSE(holdsColor(picture, kDialogColor));
    EXPECT_TRUE(panel->isVisible());
    const auto describePanel = [&] { return describeWindow(panel.get()); };
    EXPECT_TRUE(waitFor([&] { return mapped(*panel); }, describePanel));
    // Where it was on screen.
    EXPECT_TRUE(waitFor([&] { return Ewmh::clientGeometry(Ewmh::WindowId(panel->winId())) == placed; },
                        describePanel));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(mapped(*tip));
    EXPECT_FALSE(mapped(*dialog));
    // Their owners can show them again as usual, and hide them again.
    tip->show();
    EXPECT_TRUE(onScreen(*tip));
    tip->hide();
    EXPECT_FALSE(tip->isVisible());
}

// A window manager that reports a frameless window at its frame's origin once it has mapped it, or
// places it anew when it is shown again (some do, in a race with the client): the window is still
// hidden from a grab of where it really is, and comes back there.
TEST(ScreenGrabberX11, AFramelessWindowIsTakenWhereItReallyIs) {
    HelperWindow helper({100, 100, 1000, 600});
    ASSERT_TRUE(helper.activate());
    const QRect placed(649, 40, 300, 200);
    auto panel = window(kPanelColor, placed);
    ASSERT_TRUE(onScreen(*panel));
    const auto id = quint32(panel->winId());
    const auto describePanel = [&] { return describeWindow(panel.get()); };
    ASSERT_TRUE(placeWindow(*panel, placed));
    // Whether Qt took a report of the corner, however briefly it holds (a later one of the window
    // manager may set it right).
    struct MoveWatch : QObject {
        bool sawCorner = false;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Move && static_cast<QMoveEvent *>(e)->pos() == QPoint(0, 0))
                sawCorner = true;
            return false;
        }
    } watch;
    panel->installEventFilter(&watch);
    ASSERT_TRUE(reportUntilTaken(
        [&] {
            return reportWindowAt(id, {0, 0}, placed.size());
        },
        [&] { return watch.sawCorner; }, describePanel))
        << "Qt took the report";

    QImage picture;
    ScreenGrabber::grab(QGuiApplication::primaryScreen(), QRect(600, 20, 500, 400), qApp,
                        [&](QImage image) { picture = std::move(image); });
    ASSERT_TRUE(waitFor([&] { return !picture.isNull(); }, 10000));
    EXPECT_FALSE(holdsColor(picture, kPanelColor));
    EXPECT_TRUE(waitFor([&] { return mapped(*panel) && Ewmh::clientGeometry(id) == placed; }, describePanel));

    // Shown again, it is placed anew by the window manager (some do): it goes back.
    watch.sawCorner = false;
    bool moved = false;
    ScreenGrabber::grab(QGuiApplication::primaryScreen(), QRect(600, 20, 500, 400), qApp, [&](QImage) {
        moved = moveWindowFromElsewhere(id, {0, 0});
    });
    ASSERT_TRUE(waitFor([&] { return moved && watch.sawCorner; },
                        [&] {
                            return QString("moved %1, corner seen %2; ").arg(moved).arg(watch.sawCorner) +
                                   describePanel();
                        },
                        10000));
    EXPECT_TRUE(waitFor([&] { return mapped(*panel) && Ewmh::clientGeometry(id) == placed; }, describePanel));
}

TEST(ScreenGrabberX11, AGrabAskedForDuringTheWaitTakesItsTurn) {
    HelperWindow helper({100, 100, 1000, 600});
    ASSERT_TRUE(helper.activate());
    auto panel = window(kPanelColor, {300, 200, 400, 300});
    ASSERT_TRUE(onScreen(*panel));
    QScreen *screen = QGuiApplication::primaryScreen();
    QList<std::pair<int, QImage>> pictures;
    int hides = 0;
    struct HideCounter : QObject {
        int *hides;
        explicit HideCounter(int *h)
            : hides(h) {}
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Hide) ++*hides;
            return false;
        }
    } counter(&hides);
    panel->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i)
        ScreenGrabber::grab(screen, QRect(250 + 10 * i, 150, 500, 400), qApp, [&pictures, i](QImage image) {
            pictures.append({i, std::move(image)});
        });
    EXPECT_TRUE(pictures.isEmpty());
    ASSERT_TRUE(waitFor([&] { return pictures.size() == 3; }, 10000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pictures[i].first, i); // in the order asked
        EXPECT_EQ(pictures[i].second.size(), QSize(500, 400));
        EXPECT_FALSE(holdsColor(pictures[i].second, kPanelColor)) << i;
        EXPECT_GT(qGray(pictures[i].second.pixel(250, 200)), 230) << i; // the helper's white
    }
    EXPECT_EQ(hides, 1); // hidden once for the three
    const auto describePanel = [&] { return describeWindow(panel.get()); };
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(waitFor([&] { return mapped(*panel); }, describePanel));
    // A grab whose caller is gone calls nothing, and the windows still come back.
    bool called = false;
    {
        QObject gone;
        ScreenGrabber::grab(screen, QRect(250, 150, 500, 400), &gone, [&](QImage) { called = true; });
    }
    ScreenGrabber::grab(screen, QRect(250, 150, 500, 400), qApp, [&](QImage image) {
        pictures.append({3, std::move(image)});
    });
    ASSERT_TRUE(waitFor([&] { return pictures.size() == 4; }, 10000));
    EXPECT_FALSE(called);
    EXPECT_FALSE(holdsColor(pictures[3].second, kPanelColor));
    EXPECT_TRUE(waitFor([&] { return panel->isVisible() && mapped(*panel); }, describePanel));
}
