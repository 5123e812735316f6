// The setup on the test desktop: an X11 session with a sound server, and the fake service.
#include "OnboardingFixture.h"
#include "RenderHarness.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/WelcomeSignIn.h"
#include "viewkit/Instant.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace pevrix {
namespace {

using Step = OnboardingModel::Step;

class OnboardingX11 : public test::OnboardingTest {
protected:
    void SetUp() override { Instant::setEnabled(true); }
    void TearDown() override {
        m_view.reset();
        Instant::setEnabled(false);
    }
    OnboardingView &view() {
        m_view = std::make_unique<OnboardingView>(model(), HotKeyBinding::defaults(),
                                                  account ? *account : makeAccount(), api);
        return *m_view;
    }
    std::unique_ptr<OnboardingView> m_view;
};

TEST_F(OnboardingX11, AModelStartsWithTheAccessFound) {
    real = true;
    probed(true);
    OnboardingModel &m = model();
    EXPECT_TRUE(m.micOK());
    EXPECT_TRUE(m.screenOK());
    OnboardingView &v = view();
    m.setStep(Step::Permissions);
    test::renderWidget(&v, QStringLiteral("onboarding-permissions-x11"));
    EXPECT_TRUE(v.micSwitch()->isChecked());
    EXPECT_TRUE(v.screenSwitch()->isChecked());
    EXPECT_TRUE(v.allSetLabel()->isVisibleTo(&v));
    EXPECT_FALSE(v.hintLabel()->isVisibleTo(&v));
}

// Only the microphone missing: neither "All set!" nor the hint.
TEST_F(OnboardingX11, OnlyTheMicrophoneMissing) {
    probed(false);
    OnboardingView &v = view();
    model().setStep(Step::Permissions);
    test::renderWidget(&v, QStringLiteral("onboarding-permissions-x11-no-mic"));
    EXPECT_FALSE(v.micSwitch()->isChecked());
    EXPECT_TRUE(v.screenSwitch()->isChecked());
    EXPECT_FALSE(v.allSetLabel()->isVisibleTo(&v));
    EXPECT_FALSE(v.hintLabel()->isVisibleTo(&v));
}

// A page whose grab the shell reports refused says so instead of waiting for ever.
TEST_F(OnboardingX11, ARefusedShortcutIsNamed) {
    OnboardingView &v = view();
    OnboardingModel &m = model();
    m.setStep(Step::Ask);
    EXPECT_EQ(v.waitingState(), OnboardingView::Waiting::Waiting);
    m.setHotKeyResults({{HotKeyAction::ask, HotKeyRegistration::Refused},
                        {HotKeyAction::moveUp, HotKeyRegistration::Refused},
                        {HotKeyAction::moveDown, HotKeyRegistration::Registered}});
    EXPECT_EQ(v.waitingState(), OnboardingView::Waiting::Unavailable);
    test::renderWidget(&v, QStringLiteral("onboarding-ask-refused"));
    EXPECT_TRUE(m.shortcutAvailable(Step::Move)); // another arrow still fires
    EXPECT_TRUE(m.shortcutAvailable(Step::Hide)); // not reported: assumed held
    m.setHotKeyResults({{HotKeyAction::ask, HotKeyRegistration::Registered}});
    EXPECT_EQ(v.waitingState(), OnboardingView::Waiting::Waiting);
}

// The welcome page moves the setup on once when a browser sign-in completes, and its sign-in is
// gone with the page.
TEST_F(OnboardingX11, ASignInOnTheWelcomePageAdvancesOnce) {
    Account &a = makeAccount();
    OnboardingView &v = view();
    QSignalSpy steps(&model(), &OnboardingModel::stepChanged);
    ASSERT_NE(v.welcome(), nullptr);
    v.welcome()->button()->click();
    ASSERT_TRUE(a.signingIn());
    a.handle(visitSignInPage());
    ASSERT_TRUE(test::waitFor([&] { return a.isSignedIn(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(steps.count(), 1);
    EXPECT_EQ(model().step(), Step::Permissions);
    EXPECT_EQ(v.welcome(), nullptr);

    a.signOut();
    a.beginSignIn();
    a.handle(visitSignInPage());
    ASSERT_TRUE(test::waitFor([&] { return a.isSignedIn(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(steps.count(), 1);
}

} // namespace
} // namespace pevrix
