/*
 * Runs a real AppDelegate with its outside effects replaced by recorders, so a test can drive it
 * and then look at what it asked for. launch() makes an account if there is none, stores the
 * onboarded setting, fills the seams with lambdas that write into the fixture's fields, and starts
 * the delegate. Whatever alters the launch, such as panelContent, beforeLaunch or an overridden
 * adjust(), has to be in place before that call.
 */
#pragma once
// The delegate with a real model and account on the fake service; windows are plain widgets and
// the engine's listening commands are recorded.
#include "../assistant/ModelFixture.h"
#include "shell/AppDelegate.h"
#include "shell/HotKeyManager.h"
#include "shell/OverlayPanel.h"

#include <QWidget>

namespace pevrix::test {

class FakeSetup : public OnboardingHost {
public:
    FakeSetup()
        : m_window(new QWidget) {}
    ~FakeSetup() override { delete m_window; }
    QWidget *window() override { return m_window; }
    void demo(HotKeyAction action) override { demos.append(action); }
    void handle(const QString &event) override { events.append(event); }
    QList<HotKeyAction> demos;
    QStringList events;

private:
    // A QPointer turns null if the widget is deleted elsewhere, so the destructor's delete cannot
    // free it twice.
    QPointer<QWidget> m_window;
};

class DelegateTest : public ModelFixture {
protected:
    // An account that already exists is kept, and signIn then has no effect.
    AppDelegate &launch(bool signIn = true, bool onboarded = true) {
        if (!account && signIn) signedIn();
        if (!account) makeAccount();
        settings().setOnboarded(onboarded);
        ShellSeams seams;
        seams.settingsWindow = [] { return new QWidget; };
        seams.signInWindow = [this] {
            ++signInWindows;
            return new QWidget;
        };
        seams.onboarding = [this]() -> std::unique_ptr<OnboardingHost> {
            auto setup = std::make_unique<FakeSetup>();
            // The caller owns the setup; this plain pointer is valid only as long as the caller
            // keeps it.
            setup_ = setup.get();
            return setup;
        };
        seams.startListening = [this] {
            calls << "start";
            MeetingSession session;
            session.id = QUuid::createUuid();
            session.title = "Live";
            // Puts the model straight into a live session, so no audio is captured. The delegate
            // is looked up when the seam runs, not when it is set.
            AssistantModelPeer::startSession(delegate->model(), session);
        };
        seams.stopListening = [this] { calls << "stop"; };
        seams.prepareForQuit = [this] { calls << "save"; };
        seams.settingsTick = [this] { ++ticks; };
        seams.settingsGo = [this](const QString &page) { calls << "go " + page; };
        seams.quitApplication = [this] { calls << "quit"; };
        if (!realActivation)
            seams.activate = [](QWidget *w) {
                w->show();
                w->raise();
            };
        if (panelContent) seams.panelContent = panelContent;
        // Comes after the defaults, so a derived fixture can replace any seam set above.
        adjust(seams);
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Services{services(), prefs, *account, nullptr, clock}, std::move(seams));
        // The last chance to touch the delegate while it is built but not yet launched.
        if (beforeLaunch) beforeLaunch(*delegate);
        delegate->launch();
        return *delegate;
    }
    bool panelShown() const { return delegate->panel()->isVisible(); }
    bool shown(QWidget *w) const { return w && w->isVisible(); }

    virtual void adjust(ShellSeams &) {}
    bool realActivation = false;
    std::function<QWidget *(AssistantModel &, std::function<void(qreal)>)> panelContent;
    std::function<void(AppDelegate &)> beforeLaunch;
    std::unique_ptr<AppDelegate> delegate;
    FakeSetup *setup_ = nullptr;
    QStringList calls;
    int ticks = 0, signInWindows = 0;
};

} // namespace pevrix::test
