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

bool onScreen(QWidget &w) {
    return waitFor([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }, 10000);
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
    auto panel = window(kPanelColor, {400, 150, 300, 200});
    auto dialog = window(kDialogColor, {750, 150, 200, 200});
    ASSERT_TRUE(onScreen(*tip) && onScreen(*panel) && onScreen(*dialog));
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
    EXPECT_TRUE(waitFor([&] { return mapped(*panel); }));
    // Where it was on screen.
    EXPECT_TRUE(waitFor(
        [&] { return Ewmh::clientGeometry(Ewmh::WindowId(panel->winId())) == QRect(400, 150, 300, 200); }));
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
    auto panel = window(kPanelColor, {649, 40, 300, 200});
    ASSERT_TRUE(onScreen(*panel));
    const auto id = quint32(panel->winId());
    const QRect placed(649, 40, 300, 200);
    ASSERT_TRUE(
        waitFor([&] { return Ewmh::clientGeometry(id) == placed && panel->pos() == placed.topLeft(); }));
    ASSERT_TRUE(reportWindowAt(id, {0, 0}, placed.size()));
    ASSERT_TRUE(waitFor([&] { return panel->pos() == QPoint(0, 0); })) << "Qt took the report";

    QImage picture;
    ScreenGrabber::grab(QGuiApplication::primaryScreen(), QRect(600, 20, 500, 400), qApp,
                        [&](QImage image) { picture = std::move(image); });
    ASSERT_TRUE(waitFor([&] { return !picture.isNull(); }, 10000));
    EXPECT_FALSE(holdsColor(picture, kPanelColor));
    EXPECT_TRUE(waitFor([&] { return mapped(*panel) && Ewmh::clientGeometry(id) == placed; }));

    // Shown again, it is placed anew by the window manager (some do): it goes back.
    struct MoveWatch : QObject {
        bool sawCorner = false;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Move && static_cast<QMoveEvent *>(e)->pos() == QPoint(0, 0))
                sawCorner = true;
            return false;
        }
    } watch;
    panel->installEventFilter(&watch);
    bool moved = false;
    ScreenGrabber::grab(QGuiApplication::primaryScreen(), QRect(600, 20, 500, 400), qApp, [&](QImage) {
        moved = moveWindowFromElsewhere(id, {0, 0});
    });
    ASSERT_TRUE(waitFor([&] { return moved && watch.sawCorner; }, 10000));
    EXPECT_TRUE(waitFor([&] { return mapped(*panel) && Ewmh::clientGeometry(id) == placed; }));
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
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(waitFor([&] { return mapped(*panel); }));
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
    EXPECT_TRUE(waitFor([&] { return panel->isVisible() && mapped(*panel); }));
}
