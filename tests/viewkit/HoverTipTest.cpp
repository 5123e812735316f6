#include "viewkit/HoverTip.h"
#include "RenderHarness.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "viewkit/Palette.h"
#include "viewkit/Snapshot.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace pevrix {
namespace {

TEST(HoverTipState, TimingAndOwnership) {
    QObject a, b;
    HoverTipState state;
    // Resting less than the delay shows nothing.
    state.schedule(&a, "A", 1000);
    EXPECT_EQ(state.phase(), HoverTipState::Armed);
    EXPECT_FALSE(state.due(1349));
    // Moving straight to another control re-arms for it: only its tip shows, 0.35 s after entering.
    state.schedule(&b, "B", 1200);
    EXPECT_FALSE(state.due(1500));
    EXPECT_EQ(state.due(1550), std::optional<QString>("B"));
    EXPECT_EQ(state.phase(), HoverTipState::Showing);
    EXPECT_FALSE(state.due(1600)); // shown once
    // A late leave from the previous control is ignored.
    EXPECT_FALSE(state.hide(&a));
    EXPECT_EQ(state.phase(), HoverTipState::Showing);
    EXPECT_TRUE(state.hide(&b));
    EXPECT_EQ(state.phase(), HoverTipState::Idle);
    // Clicking while still pending cancels it.
    state.schedule(&a, "A", 2000);
    EXPECT_TRUE(state.hide(&a));
    EXPECT_FALSE(state.due(3000));
    // An empty text arms nothing visible.
    state.schedule(&a, "", 4000);
    EXPECT_FALSE(state.due(5000));
}

TEST(HoverTipState, SameTextDifferentControls) {
    // Each control owns its own tip, even with the same text: leaving one leaves the other's tip.
    QObject first, second;
    HoverTipState state;
    state.schedule(&first, "Copy", 0);
    state.schedule(&second, "Copy", 10);
    EXPECT_FALSE(state.hide(&first));
    EXPECT_EQ(state.due(400), std::optional<QString>("Copy"));
}

TEST(HoverTip, Position) {
    const QSizeF size(100, 26);
    const QRectF frame(0, 0, 1440, 900);
    struct Case {
        QPointF pointer;
        std::optional<QRectF> frame;
        QPointF at;
    };
    const Case cases[] = {
        {{500, 300}, frame, {450, 318}},       // centred, top 18 below the pointer
        {{10, 300}, frame, {4, 318}},          // kept 4 inside the left edge
        {{1435, 300}, frame, {1336, 318}},     // and the right edge
        {{500, 870}, frame, {450, 826}},       // near the bottom: 18 above the pointer
        {{500, 852}, frame, {450, 870}},       // just fits: bottom edge at 896
        {{500, 853}, frame, {450, 809}},       // one more and it flips
        {{10, 890}, std::nullopt, {-40, 908}}, // no screen holds the pointer: not adjusted
        {{2000, 300}, QRectF(1440, 0, 1920, 1080), {1950, 318}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tipPosition(c.pointer, size, c.frame), c.at) << c.pointer.x() << "," << c.pointer.y();
    EXPECT_EQ(tipSize(QSizeF(80.2, 15.5)), QSizeF(99, 26));
}

class HoverTipWidget : public ::testing::Test {
protected:
    test::TempHome home;
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    HoverTip tip{prefs};
    qint64 now = 1'000'000;

    void SetUp() override {
        tip.clock = [this] { return now; };
        tip.pointer = [] { return QPointF(300, 200); };
    }
    static void enter(QWidget *w) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(w, &event);
    }
    static void leave(QWidget *w) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(w, &event);
    }
};

TEST_F(HoverTipWidget, ControlEventsDriveTheTip) {
    QWidget control, other;
    hoverTip(&control, "Stop", tip);
    hoverTip(&control, "Ask (Ctrl+↩)", tip); // a second call changes the text
    hoverTip(&other, "Ask (Ctrl+↩)", tip);
    EXPECT_EQ(control.accessibleDescription(), "Ask (Ctrl+↩)");

    enter(&control);
    EXPECT_EQ(tip.state().owner(), &control);
    tip.showIfDue(); // too early
    EXPECT_EQ(tip.state().phase(), HoverTipState::Armed);
    now += 350;
    tip.showIfDue();
    ASSERT_TRUE(tip.window());
    EXPECT_TRUE(tip.window()->isVisible());
    EXPECT_EQ(tip.window()->pos().y(), 218);

    // Same text on another control: entering it re-arms, and the first control's leave is ignored.
    enter(&other);
    leave(&control);
    EXPECT_EQ(tip.state().owner(), &other);
    leave(&other);
    EXPECT_EQ(tip.state().phase(), HoverTipState::Idle);
    EXPECT_FALSE(tip.window()->isVisible());
}

TEST_F(HoverTipWidget, ControlsUseTheTipServingTheirWindow) {
    // Tips given before the control is placed in a served window, and one outside any.
    QWidget window, loose;
    auto *button = new QWidget;
    hoverTip(button, "Refresh calendar");
    hoverTip(&loose, "Back");
    EXPECT_EQ(loose.accessibleDescription(), "Back");
    enter(&loose);
    EXPECT_EQ(tip.state().phase(), HoverTipState::Idle);

    button->setParent(new QWidget(&window));
    tip.serve(&window);
    enter(button);
    EXPECT_EQ(tip.state().owner(), button);
    now += HoverTipState::delayMs;
    tip.showIfDue();
    EXPECT_EQ(tip.state().phase(), HoverTipState::Showing);
    delete button; // destroying the control hides its tip
    EXPECT_EQ(tip.state().phase(), HoverTipState::Idle);

    // A window the tip stops serving with the tip gone leaves its controls without one.
    {
        HoverTip other{prefs};
        other.serve(&window);
    }
    auto *late = new QWidget(&window);
    hoverTip(late, "Stop");
    enter(late); // nothing to schedule on, nothing to crash on
    EXPECT_EQ(tip.state().phase(), HoverTipState::Idle);
}

TEST_F(HoverTipWidget, ClickHidesAndStillReachesTheControl) {
    int clicks = 0;
    QPushButton button("Screen");
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    hoverTip(&button, "Ask about your screen", tip);
    enter(&button);
    now += 400;
    tip.showIfDue();
    EXPECT_EQ(tip.state().phase(), HoverTipState::Showing);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(tip.state().phase(), HoverTipState::Idle);
}

TEST_F(HoverTipWidget, RemovedControlTakesTheTipDown) {
    auto *control = new QWidget;
    hoverTip(control, "Gone", tip);
    enter(control);
    now += 400;
    tip.showIfDue();
    EXPECT_EQ(tip.state().phase(), HoverTipState::Showing);
    delete control;
    EXPECT_EQ(tip.state().phase(), HoverTipState::Idle);
    EXPECT_FALSE(tip.window()->isVisible());
}

TEST_F(HoverTipWidget, TheTimerShowsTheTipAfterTheDelay) {
    QElapsedTimer real;
    real.start();
    tip.clock = [&] { return real.elapsed(); };
    QWidget control;
    hoverTip(&control, "Resume", tip);
    enter(&control);
    ASSERT_TRUE(test::waitFor([&] { return tip.window() && tip.window()->isVisible(); }, 3000));
    EXPECT_GE(real.elapsed(), HoverTipState::delayMs);
    leave(&control);
    EXPECT_FALSE(tip.window()->isVisible());
}

TEST_F(HoverTipWidget, Panel) {
    QWidget control;
    tip.schedule(&control, "Show live transcript");
    now += 350;
    tip.showIfDue();
    ASSERT_TRUE(tip.window());
    QWidget *panel = tip.window();
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    const QImage picture = Snapshot::onBackdrop(panel->grab().toImage(), test::backdrop());
    test::keep(picture, "hover-tip");
    EXPECT_EQ(picture.height(), panel->height());
    EXPECT_GE(picture.height(), 10 + 14);
    EXPECT_EQ(panel->pos(), QPoint(300 - panel->width() / 2, 218));
    EXPECT_TRUE(test::pixelNear(picture, {picture.width() / 2, 2},
                                test::over(QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.96f)), 10));
    EXPECT_TRUE(test::hasInk(picture, QRect(9, 5, picture.width() - 18, picture.height() - 10),
                             test::over(QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.96f)), 100)); // white label
    tip.hide(&control);
}

} // namespace
} // namespace pevrix
