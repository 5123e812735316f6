// The setup window's pages: their texts from the bindings, and pictures of every page.
#include "onboarding/OnboardingView.h"
#include "OnboardingFixture.h"
#include "RenderHarness.h"
#include "onboarding/OnboardingIllustration.h"
#include "onboarding/WelcomeSignIn.h"
#include "store/AppSettings.h"
#include "store/KeyCodes.h"
#include "viewkit/Instant.h"
#include "viewkit/Palette.h"
#include "viewkit/Symbols.h"

#include <QAbstractButton>
#include <QSystemTrayIcon>
#include <QTest>

namespace pevrix {
namespace {

using Step = OnboardingModel::Step;
using test::OnboardingTest;
using namespace KeyCodes;

// Stands in the texts and key caps for a shortcut that can't be shown, whether its action is
// missing from the bindings or bound to an empty value.
const QString kDash = QString::fromUtf8("\u2014");
const QString kReturn = QString::fromUtf8("\u21A9");

// Starts from the defaults so that a case differs from them in one action; the subscript replaces
// an existing entry or adds a new one.
HotKeyBindings with(HotKeyAction action, const HotKeyBinding &binding) {
    HotKeyBindings b = HotKeyBinding::defaults();
    b[action] = binding;
    return b;
}
// Removes the entry itself. That is a different state from with(action, unset), where the key
// exists and its binding is empty; the cases below expect the same dash for both.
HotKeyBindings without(HotKeyAction action) {
    HotKeyBindings b = HotKeyBinding::defaults();
    b.erase(action);
    return b;
}

TEST(OnboardingTexts, ShortcutsComeFromTheBindings) {
    const HotKeyBinding unset{};
    // The two masks come out as the caps Ctrl and Alt, in that order, and the label follows as the
    // last cap.
    const HotKeyBinding space{49, controlMask | optionMask, QStringLiteral("Space")};
    struct CapsCase {
        const char *name;
        HotKeyBindings bindings;
        HotKeyAction action;
        QStringList caps;
    };
    for (const auto &c : {
             CapsCase{"default ask", HotKeyBinding::defaults(), HotKeyAction::ask, {"Super", kReturn}},
             CapsCase{"default toggle", HotKeyBinding::defaults(), HotKeyAction::toggle, {"Super", "\\"}},
             CapsCase{"default listen",
                      HotKeyBinding::defaults(),
                      HotKeyAction::listen,
                      {QString::fromUtf8("\u21E7"), "Super", "\\"}},
             CapsCase{"missing", without(HotKeyAction::ask), HotKeyAction::ask, {kDash}},
             CapsCase{"unset", with(HotKeyAction::ask, unset), HotKeyAction::ask, {kDash}},
             CapsCase{"Space", with(HotKeyAction::ask, space), HotKeyAction::ask, {"Ctrl", "Alt", "Space"}},
         })
        EXPECT_EQ(OnboardingView::caps(c.bindings, c.action), c.caps) << c.name;
    EXPECT_EQ(OnboardingView::joined({"Ctrl", "Alt", "Space"}), "Ctrl+Alt+Space");

    struct MoveCase {
        const char *name;
        HotKeyBindings bindings;
        QString modifiers;
    };
    for (const auto &c : {
             MoveCase{"default", HotKeyBinding::defaults(), "Super"},
             MoveCase{"two modifiers",
                      with(HotKeyAction::moveUp,
                           HotKeyBinding{126, controlMask | shiftMask, QString::fromUtf8("\u2191")}),
                      QString::fromUtf8("Ctrl+\u21E7")},
             MoveCase{"missing", without(HotKeyAction::moveUp), kDash},
             MoveCase{"unset", with(HotKeyAction::moveUp, unset), kDash},
         })
        EXPECT_EQ(OnboardingView::moveModifiers(c.bindings), c.modifiers) << c.name;
    EXPECT_EQ(OnboardingView::moveBody(HotKeyBinding::defaults()),
              "Use Super with the arrow keys, or drag the window anywhere.");

    // The tray flag is passed in, so both opening sentences can be checked on a machine with or
    // without a tray. The shortcuts for ask and settings are filled in separately: one can be a
    // dash while the other still shows its keys.
    struct DoneCase {
        const char *name;
        HotKeyBindings bindings;
        bool tray;
        QString text;
    };
    for (const auto &c : {
             DoneCase{"defaults with a tray", HotKeyBinding::defaults(), true,
                      "Pevrix lives in your system tray. Press Super+" + kReturn +
                          " whenever you need an answer, and Super+, for settings."},
             DoneCase{"no tray", HotKeyBinding::defaults(), false,
                      "Pevrix keeps running in the background. Press Super+" + kReturn +
                          " whenever you need an answer, and Super+, for settings."},
             DoneCase{"ask missing, settings unset", with(HotKeyAction::settings, unset), true,
                      "Pevrix lives in your system tray. Press Super+" + kReturn +
                          " whenever you need an answer, and " + kDash + " for settings."},
             DoneCase{"ask missing", without(HotKeyAction::ask), false,
                      "Pevrix keeps running in the background. Press " + kDash +
                          " whenever you need an answer, and Super+, for settings."},
             DoneCase{"Space", with(HotKeyAction::ask, space), true,
                      "Pevrix lives in your system tray. Press Ctrl+Alt+Space whenever you need an answer, "
                      "and Super+, for settings."},
         })
        EXPECT_EQ(OnboardingView::doneText(c.bindings, c.tray), c.text) << c.name;
}

// Adds a view to the shared fixture. The view is built on the fixture's model, so it must not
// outlive that model: a test that calls resetModel first drops m_view.
class OnboardingViewTest : public OnboardingTest {
protected:
    // Without animations a picture or a geometry check right after a step change sees the final
    // state. The switch is static and would carry over into later tests, so TearDown turns it off
    // again.
    void SetUp() override { Instant::setEnabled(true); }
    void TearDown() override { Instant::setEnabled(false); }
    // A second call replaces the view, and references taken from the first one are then dead. The
    // new view is complete before the old one is destroyed, so both exist for a moment unless the
    // caller resets m_view first.
    OnboardingView &view(const HotKeyBindings &bindings = HotKeyBinding::defaults()) {
        m_view = std::make_unique<OnboardingView>(model(), bindings, makeAccount(), api);
        return *m_view;
    }
    // Ends the view while the base fixture, which holds what the view was built on, is still
    // whole.
    ~OnboardingViewTest() override { m_view.reset(); }

    std::unique_ptr<OnboardingView> m_view;
};

// Every page at 940 × 600: the left column's dots and skip buttons, the right column's gradient.
TEST_F(OnboardingViewTest, PicturesOfEveryPage) {
    probed(true);
    OnboardingView &v = view();
    // The flat colour of the left column. The expected colours of the dots and the skip capsule
    // are worked out by laying translucent white over it.
    const QColor left = Palette::srgb(0.09, 0.09, 0.09);
    for (int raw = 0; raw < OnboardingModel::stepCount; ++raw) {
        const Step step = Step(raw);
        model().setStep(step);
        const QImage picture = test::renderWidget(&v, QStringLiteral("onboarding-page-%1").arg(raw));
        // An assert and not an expect, since the pixel positions below make sense at this size
        // alone.
        ASSERT_EQ(picture.size(), QSize(940, 600));
        EXPECT_TRUE(test::pixelNear(picture, {8, 300}, left, 2)) << raw;
        // Off the grid's lines, near the top of the right column: the gradient's first colour.
        EXPECT_TRUE(test::pixelNear(picture, {400 + 14, 3}, Palette::srgb(0.13, 0.17, 0.27), 3)) << raw;

        const QList<QRectF> dots = v.dotRects();
        ASSERT_EQ(dots.size(), 9);
        EXPECT_EQ(dots[raw].width(), 18) << raw;
        EXPECT_GE(dots[0].left(), 40);
        // The dots keep 32 from the lower edge of the 600 high window; the extra 1 allows for
        // rounding.
        EXPECT_LE(dots[8].bottom(), 600 - 32 + 1);
        for (int i = 0; i < 9; ++i) {
            if (i != raw) {
                EXPECT_EQ(dots[i].width(), 6) << raw << " " << i;
            }
            // Pages up to and including the current one have bright dots. On page 3, dots 0 to 3
            // are white at 0.8 and dots 4 to 8 at 0.15.
            const QColor expected = test::over(Palette::white(i <= raw ? 0.8 : 0.15), left);
            EXPECT_TRUE(test::pixelNear(picture, dots[i].center().toPoint(), expected, 8)) << raw << " " << i;
        }
        const bool done = step == Step::Done;
        EXPECT_EQ(v.skipButton()->isVisibleTo(&v), !done) << raw;
        EXPECT_EQ(v.skipSetupButton()->isVisibleTo(&v), !done) << raw;
        if (!done) {
            EXPECT_EQ(v.skipButton()->text(), raw == 0 ? "Skip for now" : "Skip");
            // The button's own position is relative to its parent, so it is mapped into the view
            // before it is compared with the dots and the picture.
            const QRect skip(v.skipButton()->mapTo(&v, QPoint()), v.skipButton()->size());
            // The left column is 400 wide with 40 kept free at its right, which puts the limit at
            // 361 with the 1 of tolerance.
            EXPECT_LE(skip.right(), 400 - 40 + 1) << raw;
            EXPECT_NEAR(skip.center().y(), dots[0].center().y(), 1.5) << raw;
            // The capsule's faint fill at its left end, clear of the text.
            EXPECT_TRUE(test::pixelNear(picture, skip.topLeft() + QPoint(6, 14),
                                        test::over(Palette::white(0.08), left), 4))
                << raw;
        }
        EXPECT_EQ(v.welcome() != nullptr, step == Step::Welcome) << raw;
        // The taskbar page waits only while the setting is off (it is on by default).
        const bool waits =
            step == Step::Ask || step == Step::Hide || step == Step::Move || step == Step::Listen;
        // A page may have no waiting box at all or one that is hidden. The pointer is tested
        // first, and both cases count as not waiting.
        EXPECT_EQ(v.waitingBox() && v.waitingBox()->isVisibleTo(&v), waits) << raw;
        if (waits) {
            // The page fits its column: the box ends above the progress row.
            const QRect box(v.waitingBox()->mapTo(&v, QPoint()), v.waitingBox()->size());
            // Checks the real layout and not a fixed number, so a longer text that pushes the box
            // into the dots fails here.
            EXPECT_LT(box.bottom(), dots[0].top()) << raw;
            EXPECT_EQ(box.height(), 68);
            EXPECT_EQ(box.width(), 320);
        }
    }
    // The loop has ended on the last page, so this is the Done text. The expected sentence asks
    // for the machine's tray, because the view shows whichever wording fits where the test runs.
    EXPECT_EQ(v.bodyLabel()->text(),
              OnboardingView::doneText(HotKeyBinding::defaults(), QSystemTrayIcon::isSystemTrayAvailable()));
    // Every symbol of every page has its icon: none fell back to the document.
    EXPECT_EQ(Symbols::unknownNames(), QStringList());
}

TEST_F(OnboardingViewTest, PermissionRowsShowWhatWasFound) {
    struct Case {
        const char *name;
        bool mic;
        const char *micSubtitle;
    };
    for (const auto &c : {Case{"microphone found", true, "Hear what you say in meetings."},
                          Case{"no microphone", false, "No microphone found on the sound server."}}) {
        // The view goes before the model it was built on; the other way round it would be left
        // with a model that no longer exists.
        m_view.reset();
        resetModel();
        probed(c.mic);
        OnboardingView &v = view();
        model().setStep(Step::Permissions);
        const QImage picture = test::renderWidget(&v, QStringLiteral("onboarding-permissions-%1").arg(c.mic));
        EXPECT_EQ(v.micSwitch()->isChecked(), c.mic) << c.name;
        EXPECT_FALSE(v.screenSwitch()->isChecked()) << c.name; // offscreen is no X11 session
        const QRect mic(v.micSwitch()->mapTo(&v, QPoint()), v.micSwitch()->size());
        // The track's fill: blue when on.
        const QColor track = picture.pixelColor(mic.left() + 6, mic.center().y());
        // Compares blue with red instead of naming a colour: a lit track has over 100 more blue
        // than red, a grey one has about as much of both.
        EXPECT_EQ(track.blue() - track.red() > 100, c.mic) << c.name << " " << track.name().toStdString();
        // Screen access is missing in both cases, so even a found microphone does not bring up the
        // "all set" label, and the hint stays.
        EXPECT_FALSE(v.allSetLabel()->isVisibleTo(&v)) << c.name;
        EXPECT_TRUE(v.hintLabel()->isVisibleTo(&v)) << c.name;
        EXPECT_EQ(v.hintLabel()->text(),
                  "Screenshots and global shortcuts need an X11 session: choose one when you log in.");
        // findChildren searches the whole tree below the page, so the subtitles are found by their
        // text wherever the rows place their labels.
        const auto labels = v.page()->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](QLabel *l) {
            return l->text() == c.micSubtitle;
        })) << c.name;
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [](QLabel *l) { return l->text() == "Needs an X11 session."; }));
        // "Continue" leaves the page whatever was found.
        QTest::mouseClick(v.primaryButton(), Qt::LeftButton);
        EXPECT_EQ(model().step(), Step::Ask) << c.name;
    }
}

// The switches show what was found: turning one off calls nothing, turning one on asks again.
TEST_F(OnboardingViewTest, SwitchingAccessOffDoesNothing) {
    probed(true);
    OnboardingView &v = view();
    model().setStep(Step::Permissions);
    QTest::mouseClick(v.micSwitch(), Qt::LeftButton);
    // The switch still shows the model's answer after the click, not the state the click would
    // have given it.
    EXPECT_TRUE(v.micSwitch()->isChecked());
    EXPECT_TRUE(model().micOK());
    EXPECT_EQ(probes.load(), 0);

    // Asking for the screen can't succeed offscreen, so the switch has to stay off, and the check
    // at the end shows that nothing was opened either.
    QTest::mouseClick(v.screenSwitch(), Qt::LeftButton);
    EXPECT_FALSE(v.screenSwitch()->isChecked());
    mic = false;
    QTest::mouseClick(v.micSwitch(), Qt::LeftButton); // off: nothing
    EXPECT_EQ(probes.load(), 0);
    EXPECT_TRUE(opener.opened.isEmpty());
}

TEST_F(OnboardingViewTest, WaitingPagesFollowTheModelInPlace) {
    OnboardingView &v = view();
    model().setStep(Step::Ask);
    // Kept to compare identities: a change of the waiting state must update this same widget,
    // while a change of step must bring another one. Rebuilding the page on a state change would
    // fail the comparison after the event.
    QWidget *page = v.page();
    // Offscreen is no X11 session: the shortcut can't fire, and the page says so.
    EXPECT_EQ(v.waitingState(), OnboardingView::Waiting::Unavailable);
    test::renderWidget(&v, QStringLiteral("onboarding-unavailable"));
    // The event completes the page even though its shortcut was reported as unavailable; the two
    // answers are independent.
    model().handle(QStringLiteral("ask"));
    EXPECT_EQ(v.waitingState(), OnboardingView::Waiting::Done);
    EXPECT_EQ(v.page(), page);
    clock.advance(700);
    EXPECT_EQ(model().step(), Step::Hide);
    EXPECT_NE(v.page(), page);
}

// The taskbar page says what is stored: it counts as done when the setting is already on, waits
// for the eye while it is off, and no click or Skip ends with "off" unless a click asked for it.
TEST_F(OnboardingViewTest, TheTaskbarPageFollowsTheSetting) {
    const QString onText = OnboardingView::undetectableText(true),
                  offText = OnboardingView::undetectableText(false);
    // An empty text marks the rows where Skip has already left the page, so there is no body to
    // check. The stored value and the step after are read once 1000 ms have passed, the completion
    // before that.
    struct Case {
        bool initially;
        int clicks;
        bool skip;
        bool stored, completed;
        QString text;
        Step after;
    };
    // A setting that is already on completes the page on arrival but does not turn it. One click
    // from on takes the completion back. A click that ends with the setting on completes the page
    // and turns it after the wait, as in {true, 2} and {false, 1}. In {false, 2} the second click
    // comes before the turn, which is then dropped: the page stays, uncompleted.
    const Case cases[] = {
        {true, 0, false, true, true, onText, Step::Undetectable},
        {true, 1, false, false, false, offText, Step::Undetectable},
        {true, 2, false, true, true, onText, Step::Done},
        {true, 0, true, true, true, QString(), Step::Done},
        {false, 0, false, false, false, offText, Step::Undetectable},
        {false, 1, false, true, true, onText, Step::Done},
        {false, 2, false, false, false, offText, Step::Undetectable},
        {false, 0, true, false, false, QString(), Step::Done},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("initially %1, %2 clicks%3")
                         .arg(c.initially ? "on" : "off")
                         .arg(c.clicks)
                         .arg(c.skip ? ", Skip" : "")
                         .toStdString());
        m_view.reset();
        resetModel();
        AppSettings(prefs).setHideFromScreenShare(c.initially);
        OnboardingView &v = view();
        model().setStep(Step::Notes);
        // Arrives by the button of the page before, as a user does, so a Continue that changed the
        // setting on its way would be caught.
        v.primaryButton()->click(); // Continue, onto the taskbar page
        ASSERT_EQ(model().step(), Step::Undetectable);
        OnboardingIllustration *art = v.illustration();
        // The clock stands still between the clicks, so the turn started by one click can't come
        // before the next.
        for (int i = 0; i < c.clicks; ++i)
            QTest::mouseClick(art, Qt::LeftButton, {}, art->eyeCircle().center().toPoint());
        if (c.skip) v.skipButton()->click();
        // No time has passed since the clicks, so the page is still up here even in the rows that
        // end on Done.
        if (c.text.isEmpty() == false) {
            EXPECT_EQ(v.bodyLabel()->text(), c.text);
            const bool on = c.text == onText;
            // The main button and the waiting box take turns: on shows Continue, off shows the box
            // that waits for the eye.
            EXPECT_EQ(v.primaryButton()->isVisibleTo(&v), on) << "Continue";
            EXPECT_EQ(v.waitingBox()->isVisibleTo(&v), !on) << "waiting for the eye";
            if (!on) {
                EXPECT_EQ(v.waitingState(), OnboardingView::Waiting::Click);
            }
        }
        EXPECT_EQ(model().isCompleted(Step::Undetectable), c.completed);
        clock.advance(1000);
        EXPECT_EQ(AppSettings(prefs).hideFromScreenShare(), c.stored);
        EXPECT_EQ(model().step(), c.after);
    }
    EXPECT_EQ(OnboardingView::waitingText(OnboardingView::Waiting::Click), "Click the eye to continue");
}

// The eye is a button like the others: Tab reaches it, Space and Return press it, and it shows a ring.
TEST_F(OnboardingViewTest, TheEyeTakesTheKeyboard) {
    AppSettings(prefs).setHideFromScreenShare(false);
    OnboardingView &v = view();
    v.show();
    model().setStep(Step::Undetectable);
    QAbstractButton *eye = v.illustration()->eyeButton();
    ASSERT_TRUE(eye);
    EXPECT_NE(eye->focusPolicy() & Qt::TabFocus, 0);
    // The circle may have fractional edges. toAlignedRect gives the smallest whole-pixel rectangle
    // that contains it, so the button covers all of the circle.
    EXPECT_EQ(eye->geometry(), v.illustration()->eyeCircle().toAlignedRect());
    QList<QWidget *> chain;
    // The focus chain is a ring, so the walk ends when it is back at the view. The limit of 100
    // keeps a broken ring from hanging the test.
    for (QWidget *w = v.nextInFocusChain(); w != &v && chain.size() < 100; w = w->nextInFocusChain())
        chain.append(w);
    EXPECT_TRUE(chain.contains(eye));
    eye->setFocus();
    // Space turns the setting on and Return turns it off again. A key that pressed twice would
    // leave the setting as it was and fail its check.
    QTest::keyClick(eye, Qt::Key_Space);
    EXPECT_TRUE(AppSettings(prefs).hideFromScreenShare());
    QTest::keyClick(eye, Qt::Key_Return);
    EXPECT_FALSE(AppSettings(prefs).hideFromScreenShare());
}

TEST_F(OnboardingViewTest, TheMoveKeysLightWithTheirArrow) {
    OnboardingView &v = view();
    model().setStep(Step::Move);
    using Keys = QList<std::pair<QString, bool>>;
    const QString up = QString::fromUtf8("\u2191"), leftKey = QString::fromUtf8("\u2190"),
                  down = QString::fromUtf8("\u2193"), right = QString::fromUtf8("\u2192");
    // The modifier caps come first, then up, left, down and right; the flag tells whether a cap is
    // lit. A press lights the modifier together with its arrow, as the keys are held together.
    EXPECT_EQ(v.bigKeys(),
              (Keys{{"Super", false}, {up, false}, {leftKey, false}, {down, false}, {right, false}}));
    model().demo(HotKeyAction::moveRight);
    EXPECT_EQ(v.bigKeys(),
              (Keys{{"Super", true}, {up, false}, {leftKey, false}, {down, false}, {right, true}}));
    test::renderWidget(&v, QStringLiteral("onboarding-move-lit"));
    // The time the model keeps an arrow lit; the modifier goes dark at the same moment.
    clock.advance(250);
    EXPECT_EQ(v.bigKeys(),
              (Keys{{"Super", false}, {up, false}, {leftKey, false}, {down, false}, {right, false}}));

    // Without a move-up binding only the arrows show.
    m_view.reset();
    // The reset above has destroyed the first view, so v must not be used from here on. Without
    // modifiers the row has no cap in front of the arrows, while the sentence keeps its place for
    // them and shows the dash.
    OnboardingView &bare = view(without(HotKeyAction::moveUp));
    EXPECT_EQ(bare.bigKeys().size(), 4);
    EXPECT_EQ(bare.bodyLabel()->text(),
              "Use " + kDash + " with the arrow keys, or drag the window anywhere.");
}

// The welcome page's sign-in exists only on that page; "Skip setup" finishes.
TEST_F(OnboardingViewTest, SkipButtons) {
    OnboardingView &v = view();
    int finishes = 0;
    model().onFinish = [&] { ++finishes; };
    EXPECT_EQ(v.skipSetupButton()->toolTip(),
              "Close setup. You can sign in and change anything later in Settings.");
    QTest::mouseClick(v.skipButton(), Qt::LeftButton);
    EXPECT_EQ(model().step(), Step::Permissions);
    EXPECT_EQ(v.welcome(), nullptr);
    QTest::mouseClick(v.skipSetupButton(), Qt::LeftButton);
    // The second click finds the setup finished, so the callback must not run again.
    QTest::mouseClick(v.skipSetupButton(), Qt::LeftButton);
    EXPECT_EQ(finishes, 1);
}

// Without a mouse: each page hands the keys to its main button, else to Skip, and Return presses it.
TEST_F(OnboardingViewTest, ReturnStepsThroughEveryPage) {
    OnboardingView &v = view();
    int finishes = 0;
    model().onFinish = [&] { ++finishes; };
    model().setStep(Step::Permissions);
    EXPECT_EQ(v.focusWidget(), v.primaryButton());
    // The list holds the page that Return should lead to, beginning with the one after
    // Permissions. The clock is not moved, so each turn comes from the key press itself and not
    // from a wait.
    for (Step next :
         {Step::Ask, Step::Hide, Step::Move, Step::Listen, Step::Notes, Step::Undetectable, Step::Done}) {
        ASSERT_NE(v.focusWidget(), nullptr);
        QTest::keyClick(v.focusWidget(), Qt::Key_Return);
        EXPECT_EQ(model().step(), next);
        // Ask, Hide, Move and Listen wait for a shortcut and offer no main button, so the focus
        // goes to Skip there. Were it left on a button of the page just closed, the next Return
        // would have nothing to press.
        EXPECT_EQ(v.focusWidget(), v.primaryButton() ? v.primaryButton() : v.skipButton());
    }
    QTest::keyClick(v.focusWidget(), Qt::Key_Space); // Space presses the focused button too
    EXPECT_EQ(finishes, 1);
}

} // namespace
} // namespace pevrix
