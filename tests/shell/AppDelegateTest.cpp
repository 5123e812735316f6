// The delegate's windows, previews, sign-in and links, offscreen.
#include "DelegateFixture.h"
#include "settings_window/ShortcutsPage.h"

using namespace pevrix;
using namespace pevrix::test;

// Checks which of the delegate's windows (panel, sign-in, setup, settings) shows after a launch, a
// sign-in or sign-out, a command, a message or a preview. launch() takes whether the user is
// signed in and whether the setup was done, and a test that launches twice resets the delegate in
// between. Some windows close or return through the event loop, so the tests wait for what should
// appear and process pending events before checking that something did not. Effects outside the
// windows are read from the fixture's records, such as the list of calls, the opened links and the
// tick count.
TEST_F(DelegateTest, FirstWindowFollowsSignInAndSetup) {
    launch(true, true);
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(delegate->signInWindow());
    EXPECT_FALSE(delegate->onboarding());
}

TEST_F(DelegateTest, FirstWindowSetupWhenNotOnboarded) {
    launch(true, false);
    EXPECT_FALSE(panelShown());
    ASSERT_TRUE(delegate->onboarding());
    EXPECT_TRUE(shown(delegate->onboardingWindow()));
    // Every action but settings plays the demo.
    delegate->perform(HotKeyAction::moveUp);
    delegate->perform(HotKeyAction::toggle);
    // Both actions are played in order, and toggle does not bring up the panel as it would after
    // the setup.
    EXPECT_EQ(setup_->demos, (QList<HotKeyAction>{HotKeyAction::moveUp, HotKeyAction::toggle}));
    EXPECT_FALSE(panelShown());
    // The model's events reach the setup.
    delegate->model().clear();
    EXPECT_EQ(setup_->events, QStringList{"newChat"});
}

TEST_F(DelegateTest, SettingsHidesAndRestoresThePanel) {
    launch();
    delegate->showSettings();
    QWidget *settingsWindow = delegate->settingsWindow();
    ASSERT_TRUE(settingsWindow);
    EXPECT_TRUE(shown(settingsWindow));
    EXPECT_FALSE(panelShown());
    settingsWindow->close();
    EXPECT_TRUE(waitFor([&] { return panelShown(); }));
    EXPECT_EQ(delegate->settingsWindow(), settingsWindow) << "kept for the next time";

    // Opened while the panel is hidden: it stays hidden after closing.
    delegate->togglePanel();
    delegate->showSettings(QStringLiteral("ai"));
    EXPECT_TRUE(calls.contains("go ai"));
    settingsWindow->close();
    // A panel that was queued to return would show during this call, so the check after it means
    // something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panelShown());
}

TEST_F(DelegateTest, SignOutWhileSettingsAreOpenShowsSignIn) {
    launch();
    delegate->showSettings();
    account->signOut();
    EXPECT_TRUE(waitFor([&] { return shown(delegate->signInWindow()); }));
    EXPECT_FALSE(shown(delegate->settingsWindow()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panelShown()) << "the closed settings window brings no panel back";
    // The mark has to go together with the window. Left set, it could bring the panel back for a
    // user who has signed out.
    EXPECT_FALSE(delegate->panelHiddenForSettings());
}

TEST_F(DelegateTest, ResetOnboardingClosesSettingsAndStartsSetup) {
    launch();
    delegate->showSettings();
    delegate->settingsResetOnboarding();
    EXPECT_FALSE(settings().onboarded());
    EXPECT_FALSE(shown(delegate->settingsWindow()));
    ASSERT_TRUE(delegate->onboarding());
    EXPECT_TRUE(shown(delegate->onboardingWindow()));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panelShown());
    // Finishing the setup shows the panel and drops the setup.
    QPointer<QWidget> window = delegate->onboardingWindow();
    delegate->onboarding()->onFinish();
    EXPECT_TRUE(waitFor([&] { return panelShown(); }));
    EXPECT_FALSE(delegate->onboarding());
    EXPECT_TRUE(waitFor([&] { return window.isNull(); }));
}

TEST_F(DelegateTest, OpacityPreviewHidesTwoSecondsAfterTheLastChange) {
    launch();
    // Hidden before the settings open, so it is the preview alone that can show the panel below.
    delegate->togglePanel();
    delegate->showSettings();
    ASSERT_FALSE(panelShown());
    settings().setOpacity(0.6);
    delegate->settingsOpacityChanged();
    EXPECT_TRUE(panelShown());
    // The first change sets the hide for 2000 ms, the second at 1500 moves it to 3500. The panel
    // therefore still shows at 3499 and is gone one millisecond later.
    clock.advance(1500);
    delegate->settingsOpacityChanged(); // a later change while it shows: the hide moves on
    clock.advance(1999);
    EXPECT_TRUE(panelShown());
    clock.advance(1);
    EXPECT_FALSE(panelShown());

    // With the settings window closed only the opacity changes.
    delegate->settingsWindow()->close();
    QCoreApplication::processEvents();
    delegate->settingsOpacityChanged();
    EXPECT_FALSE(panelShown());
}

TEST_F(DelegateTest, APanelShowingBeforeAnyPreviewStays) {
    launch();
    delegate->showSettings();
    delegate->model().onShowPanel(); // the panel shows alongside the settings window
    ASSERT_TRUE(panelShown());
    delegate->settingsOpacityChanged();
    // Well past the two seconds: the preview did not show this panel, so it must not hide it
    // either.
    clock.advance(5000);
    EXPECT_TRUE(panelShown());
}

TEST_F(DelegateTest, CompletedSignInLeadsToOverlayOrSetup) {
    for (bool onboarded : {true, false}) {
        SCOPED_TRACE(onboarded);
        // The second pass needs a delegate of its own, launched with the other onboarding state.
        delegate.reset();
        launch(false, onboarded);
        QPointer<QWidget> signIn = delegate->signInWindow();
        ASSERT_TRUE(shown(signIn));
        account->beginSignIn();
        account->handle(visitSignInPage());
        ASSERT_TRUE(waitFor([&] { return account->isSignedIn(); }));
        // The delegate lets go of the window first and the widget is destroyed later, so the
        // pointer is checked at once and the deletion is waited for.
        EXPECT_FALSE(delegate->signInWindow());
        EXPECT_TRUE(waitFor([&] { return signIn.isNull(); }));
        // Exactly one of the two appears: the panel for a user who did the setup, the setup for
        // one who did not.
        EXPECT_EQ(panelShown(), onboarded);
        EXPECT_EQ(delegate->onboarding() != nullptr, !onboarded);
        account->signOut();
        EXPECT_TRUE(waitFor([&] { return shown(delegate->signInWindow()); }));
    }
}

TEST_F(DelegateTest, ProviderRefreshOnlyBumpsTheTick) {
    // The replies must be in place before launch(), which refreshes the providers itself and
    // accounts for the first tick.
    service.route("GET", "/api/v1/account/keys",
                  FakeService::Reply::json(QJsonObject{{"keys", QJsonObject{}}}));
    service.route("GET", "/api/v1/ai/models",
                  FakeService::Reply::json(QJsonObject{{"providers", QJsonArray{}}}));
    launch();
    ASSERT_TRUE(waitFor([&] { return ticks == 1; })) << "refreshed at launch";
    const int before = ticks;
    bool done = false;
    account->refreshProviders([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // One refresh is one tick, and the checks after it show that no window changed.
    EXPECT_EQ(ticks, before + 1);
    EXPECT_TRUE(panelShown());
    EXPECT_FALSE(delegate->signInWindow());
    EXPECT_FALSE(delegate->onboarding());
}

TEST_F(DelegateTest, ReminderTap) {
    launch();
    delegate->togglePanel();
    delegate->reminderTapped();
    EXPECT_EQ(calls, QStringList{"start"});
    EXPECT_TRUE(panelShown());
    delegate->reminderTapped(); // a session runs: nothing more
    EXPECT_EQ(calls, QStringList{"start"});

    account->signOut();
    EXPECT_EQ(calls, (QStringList{"start", "stop"})) << "signing out stops the session";
    // The list of calls belongs to the fixture and outlives the delegate. That is why the last
    // check still expects "start" and "stop", with no new "start" from a tap while signed out.
    delegate.reset();
    launch(false);
    delegate->signInWindow()->hide();
    delegate->reminderTapped();
    EXPECT_TRUE(shown(delegate->signInWindow()));
    EXPECT_EQ(calls, (QStringList{"start", "stop"}));
}

TEST_F(DelegateTest, ReopenFrontsAClosedSetupWindow) {
    launch(true, false);
    QWidget *window = delegate->onboardingWindow();
    // Closing hides the setup window without destroying it, so this pointer can still be compared
    // after the reopen.
    window->close();
    ASSERT_FALSE(shown(window));
    delegate->handleMessage("reopen");
    EXPECT_TRUE(shown(window));
    EXPECT_EQ(delegate->onboardingWindow(), window) << "the same setup";
    EXPECT_FALSE(panelShown());
}

TEST_F(DelegateTest, MessagesFromLaterStarts) {
    launch(false);
    delegate->signInWindow()->hide();
    delegate->handleMessage("reopen");
    EXPECT_TRUE(shown(delegate->signInWindow()));
    delegate->handleMessage("pevrix://signin");
    EXPECT_TRUE(account->signingIn());
    EXPECT_EQ(opener.opened.size(), 1);
    // Unknown and empty messages are ignored: the count of opened links stays at the one from the
    // sign-in.
    delegate->handleMessage("something else");
    delegate->handleMessage("");
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(DelegateTest, CommandsWhileSignedOutOpenSignIn) {
    launch(false);
    for (auto command : {ShellRules::Command::Ask, ShellRules::Command::Listen, ShellRules::Command::Toggle,
                         ShellRules::Command::History, ShellRules::Command::Settings}) {
        // Hidden again before each command, so a visible window is the work of that command and
        // not left over from the one before.
        delegate->signInWindow()->hide();
        delegate->run(command);
        EXPECT_TRUE(shown(delegate->signInWindow())) << int(command);
        EXPECT_FALSE(panelShown());
    }
    EXPECT_EQ(signInWindows, 1) << "one sign-in window, kept";
    EXPECT_TRUE(calls.isEmpty());
}

// The history command reaches the delegate's own model: the panel shows its history.
TEST_F(DelegateTest, HistoryCommandOpensTheModelsHistory) {
    launch();
    delegate->togglePanel();
    delegate->model().setQuestion("draft");
    delegate->run(ShellRules::Command::History);
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(delegate->model().screen(), OverlayScreen::history());
    // Opening the history discards the typed draft.
    EXPECT_EQ(delegate->model().question(), "");
}

TEST_F(DelegateTest, AskTakesTheTypedQuestion) {
    launch();
    delegate->togglePanel();
    delegate->model().setQuestion("What is red?");
    delegate->askFromHotKey();
    EXPECT_TRUE(panelShown());
    // The question leaves the field at once, while the request takes its way through the event
    // loop and has to be waited for.
    EXPECT_EQ(delegate->model().question(), "");
    ASSERT_TRUE(waitFor([&] { return !answers().isEmpty(); }));
    EXPECT_TRUE(QString::fromUtf8(answers().first().body).contains("What is red?"));
}

TEST_F(DelegateTest, QuitSavesOnceAndHideAllHidesEveryWindow) {
    launch();
    delegate->showSettings();
    delegate->hideAll();
    EXPECT_FALSE(shown(delegate->settingsWindow()));
    EXPECT_FALSE(panelShown());
    // Quit by itself just reports "quit". The save comes from aboutToQuit(), and its second call
    // must not save again.
    delegate->run(ShellRules::Command::Quit);
    EXPECT_EQ(calls, QStringList{"quit"});
    delegate->aboutToQuit();
    delegate->aboutToQuit();
    EXPECT_EQ(calls, (QStringList{"quit", "save"}));
}

TEST_F(DelegateTest, MovesAndFitsThePanel) {
    launch();
    OverlayPanel *panel = delegate->panel();
    const QRect area = *panel->availableArea();
    EXPECT_EQ(panel->pos(), ShellRules::placement(area));
    panel->fit(300);
    EXPECT_EQ(panel->height(), 300);
    EXPECT_EQ(panel->y(), area.y() + 40);
    // Far more steps than needed, so the panel ends at its limit. On the left 80 pixels stay
    // visible: with an area starting at 0 and a panel 600 wide, x stops at -520.
    for (int i = 0; i < 100; ++i)
        delegate->perform(HotKeyAction::moveLeft);
    EXPECT_EQ(panel->x(), area.x() - panel->width() + 80);
    for (int i = 0; i < 100; ++i)
        delegate->perform(HotKeyAction::moveUp);
    // Upwards no part may leave the area, unlike on the left.
    EXPECT_EQ(panel->y(), area.y());
    // A repeated report resizes once and publishes its limits once.
    int published = 0;
    panel->onLimits = [&](qreal, qreal) { ++published; };
    panel->reportHeight(420.3);
    panel->reportHeight(420.3);
    QCoreApplication::processEvents();
    // Heights are rounded up, 420.3 to 421, so that content is not cut off by a fraction of a
    // pixel.
    EXPECT_EQ(panel->height(), 421);
    EXPECT_LE(published, 1);
}

TEST_F(DelegateTest, HotKeyResultsReachTheSettings) {
    launch();
    HotKeyResults seen;
    // Off X11 no key can be held.
    delegate->registerHotKeys();
    seen = delegate->lastHotKeyResults();
    EXPECT_EQ(seen.at(HotKeyAction::toggle), HotKeyRegistration::NoX11);
    // Up here means that registration was attempted and failed for want of X11. An action that is
    // not attempted reads Off instead.
    EXPECT_EQ(seen.at(HotKeyAction::moveUp), HotKeyRegistration::NoX11) << "the panel shows";
    delegate->togglePanel();
    // No registerHotKeys() here: hiding the panel makes a new pass by itself, and that pass leaves
    // out the panel's own actions.
    EXPECT_EQ(delegate->lastHotKeyResults().at(HotKeyAction::moveUp), HotKeyRegistration::Off);
    delegate->settingsRecordingChanged(true);
    delegate->settingsRecordingChanged(false);
    // Once a recording is over, the toggle shortcut is attempted again.
    EXPECT_EQ(delegate->lastHotKeyResults().at(HotKeyAction::toggle), HotKeyRegistration::NoX11);
}

// A panel-only action is registered only while the panel shows (and the settings window hides
// it), so the clash line follows the bindings, whichever pass the page last heard of.
TEST_F(DelegateTest, AShortcutTakenByAnEarlierActionIsFlaggedWhetherThePanelShowsOrNot) {
    launch();
    using A = HotKeyAction;
    // Each pair names the action that keeps the shortcut and then the one that copies it. The
    // keeper is the earlier action, and the later one gets the message.
    const std::pair<A, A> pairs[] = {
        {A::toggle, A::newChat}, {A::ask, A::settings}, {A::listen, A::moveUp}, {A::newChat, A::scrollDown}};
    for (const auto &[keeper, copy] : pairs) {
        // Starts from the defaults for each pair, so a clash from the previous pair does not
        // linger.
        HotKeyBindings bindings = HotKeyBinding::defaults();
        bindings[copy] = bindings[keeper];
        HotKeyBinding::save(bindings, prefs);
        for (const bool visible : {true, false}) {
            SCOPED_TRACE((keeper.rawValue() + " / " + copy.rawValue() + (visible ? ", shown" : ", hidden"))
                             .toStdString());
            // Toggles only when the state differs, since an unconditional toggle could leave the
            // panel in the wrong one.
            if (panelShown() != visible) delegate->togglePanel();
            delegate->registerHotKeys();
            const HotKeyResults results = delegate->lastHotKeyResults();
            EXPECT_EQ(ShortcutsPage::problem(copy, results, bindings),
                      QString::fromUtf8("Same shortcut as “") + keeper.title() + QString::fromUtf8("”."));
            // The keeper may have another problem, such as the lack of X11, so just the "Same
            // shortcut" text is ruled out. No problem at all counts as an empty string.
            EXPECT_FALSE(ShortcutsPage::problem(keeper, results, bindings)
                             .value_or(QString())
                             .startsWith(QStringLiteral("Same shortcut")))
                << "the keeper keeps it";
        }
    }
}

TEST_F(DelegateTest, FirstWindowWaitsForTheSavedSession) {
    // The session and its secret must exist before the Account is made, because it starts loading
    // them on construction. The expiry lies far ahead so that the session counts as valid.
    writeSession({{"expires_at", "2999-01-01T00:00:00.000Z"}, {"email", "ada@example.com"}, {"name", "Ada"}});
    storeSecret("tok-1");
    // Replaces the fixture's account before launch(), so the delegate starts with one that is
    // still loading.
    account = std::make_unique<Account>(paths, prefs, api, secrets, opener);
    ASSERT_TRUE(account->loadingSession());
    launch();
    EXPECT_FALSE(delegate->signInWindow()) << "no sign-in window while the session loads";
    EXPECT_FALSE(panelShown());
    delegate->handleMessage("pevrix://signin"); // waits too, then finds the user signed in
    ASSERT_TRUE(waitFor([&] { return panelShown(); }));
    EXPECT_FALSE(delegate->signInWindow());
    EXPECT_FALSE(account->signingIn());
    // The sign-in message was held until the session had loaded and then had nothing left to do,
    // so no link was opened.
    EXPECT_TRUE(opener.opened.isEmpty());
}
