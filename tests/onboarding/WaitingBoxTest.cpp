// The box a setup page waits in: what it says stays inside the box's padding.
#include "OnboardingFixture.h"
#include "RenderHarness.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/WelcomeSignIn.h"
#include "viewkit/Instant.h"

namespace pevrix {
namespace {

using Step = OnboardingModel::Step;

class WaitingBoxTest : public test::OnboardingTest {
protected:
    void SetUp() override { Instant::setEnabled(true); }
    void TearDown() override { Instant::setEnabled(false); }
    ~WaitingBoxTest() override { m_view.reset(); }
    OnboardingView &view() {
        m_view = std::make_unique<OnboardingView>(model(), HotKeyBinding::defaults(), makeAccount(), api);
        return *m_view;
    }
    std::unique_ptr<OnboardingView> m_view;
};

TEST_F(WaitingBoxTest, TextKeepsTheBoxsPadding) {
    OnboardingView &v = view();
    model().setStep(Step::Ask);
    struct Case {
        OnboardingView::Waiting state;
        const char *name;
    };
    // Offscreen is no X11 session: the shortcut can't fire until the model is told it did.
    for (auto c : {Case{OnboardingView::Waiting::Unavailable, "unavailable"},
                   {OnboardingView::Waiting::Done, "done"}}) {
        if (c.state == OnboardingView::Waiting::Done) model().handle(QStringLiteral("ask"));
        ASSERT_EQ(v.waitingState(), c.state) << c.name;
        const QImage picture = test::renderWidget(&v, QStringLiteral("onboarding-waiting-") + c.name);
        QWidget *holder = v.waitingBox();
        const QRect box = QRect(holder->mapTo(&v, QPoint()), holder->size()).adjusted(0, 24, 0, 0);
        // Inside the outline, clear of its rounded corners.
        const QRect inside = box.adjusted(3, 8, -3, -8);
        const QRect ink = test::inkBounds(picture.copy(inside), picture.pixelColor(inside.topLeft()), 24)
                              .translated(inside.topLeft());
        ASSERT_FALSE(ink.isEmpty()) << c.name;
        EXPECT_GE(ink.left() - box.left(), 11) << c.name;
        EXPECT_GE(box.right() - ink.right(), 11) << c.name;
    }
}

} // namespace
} // namespace pevrix
