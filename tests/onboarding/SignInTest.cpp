// The sign-in views against the fake service.
#include "RenderHarness.h"
#include "ServiceFixture.h"
#include "onboarding/SignInView.h"
#include "onboarding/WelcomeSignIn.h"
#include "viewkit/PlainButton.h"
#include "viewkit/Snapshot.h"

#include <QLabel>
#include <QTest>
#include <QUrlQuery>

namespace pevrix {
namespace {

using test::ServiceTest;

// The expected texts below spell this host out as well, so a change here has to be made in the
// pitch and in the pending subtitle too.
constexpr const char *kHost = "pevrix.example";

// Both texts functions are static and work from a state and a host alone, so this test needs no
// account, widget or service. Each case gives one state and what the two views must say for it.
TEST(SignInTexts, EachStateInBothViews) {
    struct Case {
        const char *name;
        // Filled by position: signed in, sign-in pending, the message, then the address of the
        // signed-in account.
        SignInState state;
        SignInView::Texts window;
        WelcomeSignIn::Texts welcome;
    };
    const QString pitch =
        "Pevrix sees your screen and hears your meetings, and answers in a small window over "
        "your work. Sign in to get started. It opens pevrix.example in your browser.";
    // The signed-out texts of the window, used again by the signed-in case, where only the welcome
    // page changes its words. The last flag is true in the pending case alone.
    const SignInView::Texts idle{"Sign in to Pevrix", "We'll open your browser to finish signing in.",
                                 "Sign in", "", false};
    // The same message lands in different places. An expired session shows in both views, while
    // the pending text goes to the welcome page only: the window leaves its fourth text empty and
    // says it in the title and subtitle.
    for (const auto &c : {
             Case{"idle", {false, false, "", ""}, idle, {pitch, "Sign in with browser", ""}},
             Case{"message",
                  {false, false, "Your session expired. Sign in again.", ""},
                  {idle.title, idle.subtitle, idle.button, "Your session expired. Sign in again.", false},
                  {pitch, "Sign in with browser", "Your session expired. Sign in again."}},
             Case{"pending",
                  {false, true, QString::fromUtf8("Finish signing in in your browser…"), ""},
                  {"Finish in your browser",
                   QString::fromUtf8("Waiting for pevrix.example… Come back here when you're done."),
                   "Open browser again", "", true},
                  {pitch, "Open browser again", QString::fromUtf8("Finish signing in in your browser…")}},
             Case{"signed in",
                  {true, false, "", "ada@example.com"},
                  idle,
                  {"You're signed in as ada@example.com.", "Continue", ""}},
         }) {
        // The case's name is printed on failure, since the line number is the same for all four.
        EXPECT_EQ(SignInView::texts(c.state, kHost), c.window) << c.name;
        EXPECT_EQ(WelcomeSignIn::texts(c.state, kHost), c.welcome) << c.name;
    }
}

// The addresses go into href attributes, where a bare quote would end the attribute and let the
// rest be read as markup. So x="><b> has to come out as x=&quot;&gt;&lt;b&gt;.
TEST(SignInTexts, FooterEscapesItsAddresses) {
    const QString html =
        SignInView::footer("https://a.example/terms?x=\"><b>", "https://a.example/privacy&y");
    EXPECT_TRUE(html.contains("href=\"https://a.example/terms?x=&quot;&gt;&lt;b&gt;\""))
        << html.toStdString();
    EXPECT_TRUE(html.contains("href=\"https://a.example/privacy&amp;y\""));
    EXPECT_FALSE(html.contains("<b>"));
}

// The host shown is the one the browser opens: "apiBase" when set, else the service's own.
TEST_F(ServiceTest, SignInViewNamesTheHostItOpens) {
    Account &a = makeAccount();
    // Built before any sign-in starts, so the texts checked below come from the view following the
    // account, not from its construction.
    SignInView view(a, api, opener);
    a.beginSignIn();
    EXPECT_EQ(view.subtitleLabel()->text(),
              QString::fromUtf8("Waiting for 127.0.0.1… Come back here when you're done."));
    // Without the preference the built-in base applies. The same view has to name the new host at
    // the next sign-in, so it can't keep the one it first showed.
    prefs.remove("apiBase");
    a.cancelSignIn();
    a.beginSignIn();
    const QString host = PevrixAPI::builtInBase().host();
    EXPECT_EQ(view.subtitleLabel()->text(),
              "Waiting for " + host + QString::fromUtf8("… Come back here when you're done."));
    // Ties the words to the deed: the address handed to the opener has the host that the subtitle
    // names.
    EXPECT_EQ(opener.opened.last().host(), host);
    EXPECT_TRUE(view.footerLabel()->text().contains("href=\"" + api.url("terms").toString() + "\""));
}

// Takes one view from idle to pending, to a second attempt and back to idle, then tries its footer
// links with an opener that works, refuses and works again.
TEST_F(ServiceTest, ReturnOpensTheBrowserAndCancelDropsTheSignIn) {
    Account &a = makeAccount();
    SignInView view(a, api, opener);
    view.resize(850, 705);
    EXPECT_EQ(view.titleLabel()->text(), "Sign in to Pevrix");
    // The view is never shown here, so isVisible would be false for every child. isHidden tells
    // whether the child itself was hidden.
    EXPECT_TRUE(view.cancelButton()->isHidden());
    // The key goes to the view itself, not to its button, so the view has to pass Return on to the
    // primary action.
    QTest::keyClick(&view, Qt::Key_Return);
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0].path(), "/desktop");
    EXPECT_EQ(view.titleLabel()->text(), "Finish in your browser");
    EXPECT_EQ(view.primaryButton()->text(), "Open browser again");
    EXPECT_FALSE(view.cancelButton()->isHidden());
    EXPECT_TRUE(view.errorLabel()->isHidden()); // the waiting text shows only on the welcome page

    // Qt has separate codes for the main Return key and the keypad's Enter, and both must work.
    QTest::keyClick(&view, Qt::Key_Enter); // again: a new sign-in
    ASSERT_EQ(opener.opened.size(), 2);
    // A different state value shows that a second sign-in was begun, not that the first address
    // was opened again.
    EXPECT_NE(QUrlQuery(opener.opened[0]).queryItemValue("state"),
              QUrlQuery(opener.opened[1]).queryItemValue("state"));

    view.cancelButton()->click();
    EXPECT_FALSE(a.signingIn());
    // Cancelling also clears the account's waiting message, which would otherwise stay behind on
    // views that show it.
    EXPECT_EQ(a.message(), "");
    EXPECT_EQ(view.titleLabel()->text(), "Sign in to Pevrix");
    EXPECT_TRUE(view.cancelButton()->isHidden());

    // The links open through the opener; one that didn't open says where to go, until one opens.
    emit view.footerLabel()->linkActivated(api.url("privacy").toString());
    EXPECT_EQ(opener.opened.last(), api.url("privacy"));
    EXPECT_TRUE(view.errorLabel()->isHidden());
    // From here the opener reports failure, and the view must give the full address so that the
    // user can type it in.
    opener.refuse = true;
    emit view.footerLabel()->linkActivated(api.url("terms").toString());
    EXPECT_EQ(view.errorLabel()->text(), "Couldn't open your browser. Go to " + api.url("terms").toString());
    EXPECT_FALSE(view.errorLabel()->isHidden());
    opener.refuse = false;
    // A link that opens has to clear the error left by the one before it.
    emit view.footerLabel()->linkActivated(api.url("terms").toString());
    EXPECT_TRUE(view.errorLabel()->isHidden());
}

// The callback is counted, not just noticed, so that a second call for the same sign-in would fail
// the test.
TEST_F(ServiceTest, WelcomeMovesOnOnceWhenTheBrowserSignInCompletes) {
    Account &a = makeAccount();
    int next = 0;
    WelcomeSignIn welcome(a, api, [&] { ++next; });
    welcome.button()->click();
    EXPECT_TRUE(a.signingIn());
    EXPECT_EQ(welcome.messageLabel()->text(), QString::fromUtf8("Finish signing in in your browser…"));
    // Hands the account the address that the fake sign-in page returns. The sign-in completes
    // later, hence the wait on the event loop.
    a.handle(visitSignInPage());
    ASSERT_TRUE(test::waitFor([&] { return a.isSignedIn(); }));
    EXPECT_EQ(next, 1);
    EXPECT_EQ(welcome.button()->text(), "Continue");
    EXPECT_TRUE(welcome.messageLabel()->isHidden());
    // Once signed in, the button no longer starts a sign-in but calls the callback directly, which
    // makes the count 2.
    welcome.button()->click();
    EXPECT_EQ(next, 2);
    a.signOut(); // a change to false does nothing
    EXPECT_EQ(next, 2);
}

// Only a change to signed in moves the setup on by itself. An account that was signed in before
// the page was built is no change, so the page stays until its button is clicked.
TEST_F(ServiceTest, WelcomeWaitsForTheClickWhenAlreadySignedIn) {
    Account &a = signedIn();
    int next = 0;
    WelcomeSignIn welcome(a, api, [&] { ++next; });
    welcome.show();
    // Lets queued calls run first, so that a late move would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(next, 0);
    EXPECT_EQ(welcome.bodyLabel()->text(), "You're signed in as ada@example.com.");
}

} // namespace
} // namespace pevrix

namespace pevrix {
namespace {

// Pictures of the three signed-out states at the window's default and minimum sizes.
TEST_F(ServiceTest, SignInPictures) {
    Account &a = makeAccount();
    const QColor background = QColor::fromRgbF(0.04f, 0.045f, 0.055f);
    for (QSize size : {QSize(850, 705), QSize(720, 560)}) {
        for (const char *state : {"idle", "message", "pending"}) {
            // The account is shared by all six pictures. Cancelling drops the pending sign-in and
            // the message of the round before, so each state starts from idle.
            a.cancelSignIn();
            if (QString(state) == "pending") a.beginSignIn();
            // No sign-in is pending, so this state value matches none, and the account answers
            // with a message for the error label.
            if (QString(state) == "message") a.handle(QUrl("pevrix://auth?code=x&state=forged"));
            SignInView view(a, api, opener);
            const QImage image = Snapshot::render(&view, size);
            const QString name = QString("signin-%1-%2x%3").arg(state).arg(size.width()).arg(size.height());
            test::keep(image, name);
            const std::string n = name.toStdString();
            // An assertion, because the pixel positions below are worked out from this size.
            ASSERT_EQ(image.size(), size) << n;
            EXPECT_TRUE(test::pixelNear(image, {3, 3}, background, 4)) << n;
            EXPECT_TRUE(test::pixelNear(image, {size.width() - 3, size.height() - 3}, background, 4)) << n;
            // The button: at most 380 wide, 50 high, centred, the accent's ends at its sides.
            const QRect button(view.primaryButton()->mapTo(&view, QPoint()), view.primaryButton()->size());
            EXPECT_EQ(button.height(), 50) << n;
            EXPECT_LE(button.width(), 380) << n;
            // QRect::center rounds down: a button 380 wide at 235 ends at 614, so its centre is
            // 424 where half of 850 is 425. The tolerance allows for that.
            EXPECT_NEAR(button.center().x(), size.width() / 2.0, 1.5) << n;
            // Sampled above the middle, away from the label's line, and 6 pixels in from the side.
            // The wide tolerance allows for the gradient having moved on a little by then.
            EXPECT_TRUE(test::pixelNear(image, {button.left() + 6, button.center().y() - 12},
                                        QColor(91, 140, 255), 24))
                << n;
            EXPECT_TRUE(test::pixelNear(image, {button.right() - 6, button.center().y() - 12},
                                        QColor(155, 107, 255), 24))
                << n;
            // isVisible also needs the parents to be shown, so these two checks rely on the view
            // still being shown after the render.
            EXPECT_EQ(view.errorLabel()->isVisible(), QString(state) == "message") << n;
            EXPECT_EQ(view.cancelButton()->isVisible(), QString(state) == "pending") << n;
            // The footer sits at the bottom, its text inside the window.
            const QRect footer(view.footerLabel()->mapTo(&view, QPoint()), view.footerLabel()->size());
            EXPECT_LE(footer.bottom(), size.height() - 28) << n;
            // Matters most at the minimum height of 560, where the footer and the button come
            // closest.
            EXPECT_GT(footer.top(), button.bottom()) << n;
            // A label can have the right box and still paint nothing, so the text itself is looked
            // for.
            EXPECT_TRUE(test::hasInk(image, footer, background)) << n;
        }
    }
}

} // namespace
} // namespace pevrix
