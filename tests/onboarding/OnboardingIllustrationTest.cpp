// The demo overlay of the setup window, drawn from the model.
#include "onboarding/OnboardingIllustration.h"
#include "OnboardingFixture.h"
#include "RenderHarness.h"
#include "store/AppSettings.h"
#include "viewkit/Instant.h"
#include "viewkit/Palette.h"
#include "viewkit/Snapshot.h"

#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

namespace pevrix {
namespace {

using Step = OnboardingModel::Step;

class IllustrationTest : public test::OnboardingTest {
protected:
    void SetUp() override { Instant::setEnabled(true); }
    void TearDown() override { Instant::setEnabled(false); }
    OnboardingIllustration &illustration() {
        m_view = std::make_unique<OnboardingIllustration>(model(),
                                                          QStringList{"Super", QString::fromUtf8("\u21A9")});
        m_view->resize(540, 600);
        return *m_view;
    }
    QImage picture(const QString &name) { return test::renderWidget(m_view.get(), name, QSize(540, 600)); }
    ~IllustrationTest() override { m_view.reset(); }

    std::unique_ptr<OnboardingIllustration> m_view;
};

// The column's background where nothing lies over it, off the grid's lines.
QColor gradientAt(int y) {
    const qreal t = y / 600.0;
    return Palette::srgb(0.13 + (0.07 - 0.13) * t, 0.17 + (0.08 - 0.17) * t, 0.27 + (0.12 - 0.27) * t);
}

TEST_F(IllustrationTest, TheCardMovesAndHidesWithThePresses) {
    OnboardingIllustration &v = illustration();
    model().setStep(Step::Move);
    const QRectF rest = v.cardRect();
    EXPECT_EQ(rest.width(), 400);
    EXPECT_NEAR(rest.center().x(), 270, 0.5);
    EXPECT_NEAR(rest.center().y(), 300, 0.5);
    for (int i = 0; i < 5; ++i)
        model().demo(HotKeyAction::moveUp);
    EXPECT_EQ(v.pose().offset, QPointF(0, -160));
    const QImage moved = picture(QStringLiteral("onboarding-card-moved"));
    const QRect shown = rest.translated(0, -160).toRect();
    // The card's dark fill inside its moved place; the bare column where it rested.
    const QPoint inside(shown.left() + 100, shown.top() + 30);
    EXPECT_LT(moved.pixelColor(inside).blue(), 40);
    const QPoint below(int(rest.left()) + 15, int(rest.bottom()) - 2);
    EXPECT_TRUE(test::pixelNear(moved, below, gradientAt(below.y()), 4));

    model().setStep(Step::Hide);
    model().demo(HotKeyAction::toggle);
    EXPECT_EQ(v.pose().opacity, 0);
    EXPECT_EQ(v.pose().scale, 0.96);
    EXPECT_TRUE(v.eyeCircle().isEmpty());
    const QImage hidden = picture(QStringLiteral("onboarding-card-hidden"));
    // No card, no shadow: only the gradient and the grid.
    for (int y = 5; y < 590; y += 28)
        for (int x = 5; x < 530; x += 28)
            ASSERT_TRUE(test::pixelNear(hidden, {x + 9, y + 9}, gradientAt(y + 9), 3)) << x << "," << y;

    // The next page puts it back.
    clock.advance(700);
    ASSERT_EQ(model().step(), Step::Move);
    EXPECT_EQ(v.pose(), OnboardingIllustration::Pose{});
}

TEST_F(IllustrationTest, TheBodyFollowsThePage) {
    OnboardingIllustration &v = illustration();
    const qreal input = v.cardRect().height();
    EXPECT_EQ(input, 38 + 28 + 44);
    model().setStep(Step::Ask);
    EXPECT_EQ(v.cardRect().height(), input);
    model().demo(HotKeyAction::ask);
    const qreal answer = v.cardRect().height();
    EXPECT_NE(answer, input);
    picture(QStringLiteral("onboarding-card-answer"));
    model().setStep(Step::Notes);
    const qreal notes = v.cardRect().height();
    EXPECT_NE(notes, input);
    picture(QStringLiteral("onboarding-card-notes"));
    model().setStep(Step::Listen);
    model().demo(HotKeyAction::listen);
    EXPECT_NE(v.cardRect().height(), input);
    EXPECT_NE(v.cardRect().height(), notes);
    const QImage listening = picture(QStringLiteral("onboarding-card-listening"));
    // The waveform turns red while listening: 13 wide at the title bar's trailing padding.
    const QRectF card = v.cardRect();
    bool red = false;
    for (int x = int(card.right()) - 27; x < int(card.right()) - 14; ++x)
        for (int y = int(card.top()) + 12; y < int(card.top()) + 26; ++y) {
            const QColor c = listening.pixelColor(x, y);
            red = red || (c.red() > 150 && c.green() < 120);
        }
    EXPECT_TRUE(red);
}

// The eye invites its click only on its own page while it is off; one click writes once.
TEST_F(IllustrationTest, TheEyeSwitchesTheRealSetting) {
    AppSettings(prefs).setHideFromScreenShare(false);
    OnboardingIllustration &v = illustration();
    int changes = 0;
    QObject::connect(&prefs, &PreferencesStore::changed, &v, [&](const QString &key) {
        if (key == "hideFromScreenShare") ++changes;
    });
    auto blueAtEye = [&](const QString &name) {
        const QImage image = picture(name);
        const QRectF eye = v.eyeCircle();
        const QColor c = image.pixelColor((eye.center() + QPointF(0, 10)).toPoint());
        return c.blue() - c.red() > 60;
    };
    for (int raw = 0; raw < OnboardingModel::stepCount; ++raw) {
        model().setStep(Step(raw));
        const bool invites = model().step() == Step::Undetectable;
        EXPECT_EQ(v.eyeInvites(), invites) << raw;
        if (raw == int(Step::Ask) || invites) {
            EXPECT_EQ(blueAtEye(QStringLiteral("onboarding-eye-%1").arg(raw)), invites) << raw;
        }
    }
    ASSERT_EQ(model().step(), Step::Done);
    model().setStep(Step::Undetectable);

    // The square's corner lies outside the circle: no click there.
    const QRectF eye = v.eyeCircle();
    QTest::mouseClick(&v, Qt::LeftButton, {}, (eye.topLeft() + QPointF(2, 2)).toPoint());
    EXPECT_EQ(changes, 0);
    QTest::mouseClick(&v, Qt::LeftButton, {}, eye.center().toPoint());
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(AppSettings(prefs).hideFromScreenShare());
    EXPECT_FALSE(v.eyeInvites());
    EXPECT_FALSE(blueAtEye(QStringLiteral("onboarding-eye-on")));
    EXPECT_TRUE(model().isCompleted(Step::Undetectable));
}

// With animations on, a press mid-flight continues from where the card is shown.
TEST_F(IllustrationTest, ASecondPressContinuesFromTheShownPlace) {
    Instant::setEnabled(false);
    OnboardingIllustration &v = illustration();
    model().setStep(Step::Move);
    QVariantAnimation *a = v.animation();
    model().demo(HotKeyAction::moveUp);
    a->pause();
    EXPECT_EQ(a->duration(), OnboardingIllustration::pressMs);
    a->setCurrentTime(150);
    const QPointF mid = v.pose().offset;
    EXPECT_LT(mid.y(), -20); // eased out: past half way at half the time
    EXPECT_GT(mid.y(), -40);

    model().demo(HotKeyAction::moveUp);
    a->pause();
    EXPECT_EQ(a->currentTime(), 0);
    EXPECT_EQ(v.pose().offset, mid);
    a->setCurrentTime(OnboardingIllustration::pressMs);
    EXPECT_EQ(v.pose().offset, QPointF(0, -80));

    // A new page eases the card home in its own time.
    model().next();
    a->pause();
    EXPECT_EQ(a->duration(), OnboardingIllustration::resetMs);
    EXPECT_EQ(a->easingCurve().type(), QEasingCurve::InOutQuad);
    a->setCurrentTime(OnboardingIllustration::resetMs);
    EXPECT_EQ(v.pose(), OnboardingIllustration::Pose{});
}

} // namespace
} // namespace pevrix
