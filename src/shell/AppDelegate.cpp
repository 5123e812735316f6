/*
 * Connects the model, the tray, the hot keys and the windows, and sends what each of them asks for
 * through one set of commands. launch() sets the callbacks, then holds back the first window, the
 * hot keys and any incoming messages until the saved session has loaded. The set of registered
 * keys depends on what is on screen, so registerHotKeys() rebuilds it from nothing after such
 * changes. WindowPresenter does the window work, and many methods here just pass calls on to it.
 */
#include "AppDelegate.h"

#include "capture/CalendarService.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "service/Account.h"
#include "shell/HotKeyManager.h"
#include "shell/OverlayPanel.h"
#include "shell/StatusItem.h"
#include "shell/UnsavedAtQuit.h"
#include "shell/WindowPresenter.h"
#include "store/AppSettings.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QUrl>

namespace pevrix {

namespace {

constexpr qint64 kMeetingCheckMs = 30'000;

} // namespace

AppDelegate::AppDelegate(const Services &services, ShellSeams seams, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_seams(std::move(seams))
    , m_model(new AssistantModel(services.model, this))
    , m_hotKeys(new HotKeyManager(this))
    , m_windows(new WindowPresenter({services.prefs, services.account, services.clock}, m_seams, this)) {
    // The wanted keys depend on whether the panel is visible and an onboarding is running, so a
    // change in what is shown registers them again.
    m_windows->onShownChanged = [this] { registerHotKeys(); };
    m_windows->onCommand = [this](ShellRules::Command command) { run(command); };
}

AppDelegate::~AppDelegate() {
    // The account and the calendar are not owned here and may live longer, so they must not keep
    // callbacks into this object.
    if (m_services.account.onChange) m_services.account.onChange = nullptr;
    if (m_services.calendar) m_services.calendar->onReminderTapped = nullptr;
    m_hotKeys->unregisterAll();
    // Deleted by hand and not left to the QObject parent, which would free it after this class's
    // own members are gone, while its callbacks still point here.
    delete m_windows;
}

bool AppDelegate::signedIn() const {
    return m_services.account.isSignedIn();
}

bool AppDelegate::panelVisible() const {
    return m_windows->panelVisible();
}

OverlayPanel *AppDelegate::panel() const {
    return m_windows->panel();
}

QWidget *AppDelegate::settingsWindow() const {
    return m_windows->settingsWindow();
}

QWidget *AppDelegate::signInWindow() const {
    return m_windows->signInWindow();
}

QWidget *AppDelegate::onboardingWindow() const {
    return m_windows->onboardingWindow();
}

OnboardingHost *AppDelegate::onboarding() const {
    return m_windows->onboarding();
}

bool AppDelegate::panelHiddenForSettings() const {
    return m_windows->panelHiddenForSettings();
}

// ---- launch ----

void AppDelegate::launch() {
    // Made before the callbacks are set, since commands such as moving or scrolling use panel()
    // without a null check.
    m_windows->createPanel(*m_model);

    // Becomes null when the delegate is destroyed, so a callback that arrives late does nothing.
    QPointer<AppDelegate> self(this);
    m_model->onNeedSettings = [self] {
        if (self) self->showSettings(QStringLiteral("ai"));
    };
    m_model->onOpenSettings = [self] {
        if (self) self->showSettings();
    };
    m_model->onHide = [self] {
        if (!self) return;
        self->hidePanel();
        // Hiding the panel changes which keys are wanted, as it does in togglePanel() and
        // hideAll().
        self->registerHotKeys();
    };
    m_model->onShowPanel = [self] {
        if (self) self->showPanel();
    };
    scheduleMeetingCheck();
    m_model->onEvent = [self](const QString &name) {
        if (self && self->onboarding()) self->onboarding()->handle(name);
    };
    if (m_services.calendar)
        m_services.calendar->onReminderTapped = [self](const CalendarService::Upcoming &) {
            if (self) self->reminderTapped();
        };

    m_statusItem = new StatusItem(
        [self](ShellRules::Command c) {
            if (self) self->run(c);
        },
        this);
    m_services.account.onChange = [self] {
        if (self) self->accountChanged();
    };
    m_launched = true;

    // The token lookup answers later: the first window waits for it, so no sign-in flashes up.
    if (!m_services.account.loadingSession()) return afterSessionLoaded();
    // The signal tells of a change in either direction and may come again, so the state is read
    // anew and m_sessionReady lets only the first finished load through.
    connect(&m_services.account, &Account::loadingSessionChanged, this, [this] {
        if (!m_sessionReady && !m_services.account.loadingSession()) afterSessionLoaded();
    });
}

void AppDelegate::afterSessionLoaded() {
    // Set before the queue is replayed, or handleMessage() would put each message straight back
    // into it.
    m_sessionReady = true;
    if (signedIn()) m_services.account.refreshProviders();
    openFirstWindow();
    registerHotKeys();
    // Moves the queue out and leaves the member empty, so the loop walks a list that nothing else
    // can change.
    const QList<QByteArray> pending = std::exchange(m_pending, {});
    for (const QByteArray &message : pending)
        handleMessage(message);
}

void AppDelegate::openFirstWindow() {
    switch (ShellRules::firstWindow(false, signedIn(), AppSettings(m_services.prefs).onboarded())) {
    case ShellRules::FirstWindow::SignIn:
        return showSignIn();
    case ShellRules::FirstWindow::Panel:
        return showPanel();
    case ShellRules::FirstWindow::Onboarding:
        return showOnboarding();
    case ShellRules::FirstWindow::Wait:
        return;
    }
}

void AppDelegate::scheduleMeetingCheck() {
    // Each check arranges the next one, so the first comes 30 seconds after launch and not at
    // once.
    m_services.clock.callAfter(kMeetingCheckMs, this, [this] {
        m_model->checkMeetingAutoStart();
        scheduleMeetingCheck();
    });
}

// ---- windows ----

void AppDelegate::hidePanel() {
    m_windows->hidePanel();
}

void AppDelegate::showPanel() {
    m_windows->showPanel();
}

void AppDelegate::showSettings(const std::optional<QString> &page) {
    m_windows->showSettings(page);
}

void AppDelegate::showSignIn() {
    m_windows->showSignIn();
}

void AppDelegate::showOnboarding() {
    m_windows->showOnboarding();
}

void AppDelegate::applySharingEverywhere() {
    m_windows->applySharingEverywhere();
}

void AppDelegate::previewOpacity() {
    m_windows->previewOpacity();
}

void AppDelegate::accountChanged() {
    // The settings window is refreshed for a sign-in and a sign-out alike, before either path
    // returns.
    if (m_seams.settingsTick) m_seams.settingsTick();
    if (signedIn()) return m_windows->signedIn();
    // Listening needs an account, so it ends before the windows change to their signed-out state.
    if (m_model->isListening()) stopListening();
    m_windows->signedOut();
}

// ---- hot keys ----

void AppDelegate::registerHotKeys() {
    // Starting from no keys at all means a binding that was changed or removed cannot stay
    // registered.
    m_hotKeys->unregisterAll();
    const HotKeyBindings bindings = HotKeyBinding::load(m_services.prefs);
    if (m_seams.panelBindings && panel()) m_seams.panelBindings(panel()->content(), bindings);
    HotKeyResults results;
    for (HotKeyAction action : HotKeyAction::allCases()) {
        // A key not held in this state keeps showing why it failed when it was last tried.
        const auto it = bindings.find(action);
        const auto failure = it == bindings.end() ? std::nullopt : m_hotKeys->lastFailure(it->second);
        // Every action gets an entry: Off unless an earlier failure is on record. The loop over
        // the wanted actions below then overwrites its own entries.
        results[action] = failure.value_or(HotKeyRegistration::Off);
    }
    const QList<HotKeyAction> wanted =
        ShellRules::wantedActions(bindings, m_recordingShortcut, panelVisible(), onboarding() != nullptr);
    // Conflicts are looked for among the wanted actions, so two actions that share a key clash
    // only if both are wanted now.
    const QList<HotKeyAction> losers = HotKeyConflicts::losers(wanted, bindings);
    QPointer<AppDelegate> self(this);
    for (HotKeyAction action : wanted) {
        if (losers.contains(action)) {
            // The loser is reported without being tried, which leaves the shared key to the other
            // action.
            results[action] = HotKeyRegistration::SameAsOther;
            continue;
        }
        results[action] = m_hotKeys->registerKey(action, bindings.at(action), [self, action] {
            if (self) self->perform(action);
        });
    }
    // Kept for lastHotKeyResults() as well as pushed out, so a reader that comes later can still
    // ask for it.
    m_hotKeyResults = results;
    if (m_seams.settingsHotKeyResults) m_seams.settingsHotKeyResults(results);
    if (onboarding()) onboarding()->setHotKeyResults(results);
}

void AppDelegate::perform(HotKeyAction action) {
    // Demo uses onboarding() unchecked, so dispatch() must return it only when its first argument
    // is true.
    switch (ShellRules::dispatch(onboarding() != nullptr, action, signedIn())) {
    case ShellRules::Dispatch::Demo:
        return onboarding()->demo(action);
    case ShellRules::Dispatch::SignIn:
        return showSignIn();
    case ShellRules::Dispatch::Run:
        break;
    }
    if (const auto step = ShellRules::moveStep(action)) return panel()->moveBy(*step);
    // Zero means the action is not a scroll, and control goes on to the switch.
    if (const int delta = ShellRules::scrollStep(action)) return panel()->scrollBy(delta);
    switch (action) {
    case HotKeyAction::toggle:
        return togglePanel();
    case HotKeyAction::ask:
        return askFromHotKey();
    case HotKeyAction::newChat:
        return m_model->clear();
    case HotKeyAction::settings:
        return showSettings();
    case HotKeyAction::listen:
        return toggleListening();
    default:
        return;
    }
}

void AppDelegate::settingsHotKeysChanged() {
    registerHotKeys();
}

void AppDelegate::settingsRecordingChanged(bool recording) {
    // Stored before registerHotKeys() reads it. During a recording the keys are released, so the
    // combination being pressed does not set off its old action.
    m_recordingShortcut = recording;
    if (recording)
        m_hotKeys->unregisterAll();
    else
        registerHotKeys();
}

void AppDelegate::settingsResetOnboarding() {
    // The saved flag is cleared first, so setup also counts as not done at the next start if the
    // user quits halfway.
    AppSettings(m_services.prefs).setOnboarded(false);
    m_windows->restartOnboarding();
}

void AppDelegate::settingsMicChanged() {
    m_model->restartMicIfListening();
}

// ---- commands ----

void AppDelegate::askFromHotKey() {
    if (!signedIn()) return showSignIn();
    if (!panelVisible()) showPanel();
    // Copied before the field is cleared, since ask() needs the text. An empty question is passed
    // on as well.
    const QString question = m_model->question();
    m_model->setQuestion(QString());
    m_model->ask(question);
}

void AppDelegate::togglePanel() {
    if (panelVisible()) {
        hidePanel();
        return registerHotKeys();
    }
    showPanel();
}

void AppDelegate::toggleListening() {
    if (!signedIn()) return showSignIn();
    if (!panelVisible()) showPanel();
    if (m_model->isListening())
        stopListening();
    else
        startListening();
}

void AppDelegate::startListening() {
    // A seam that is set takes the place of the model's command; the two never both run.
    if (m_seams.startListening)
        m_seams.startListening();
    else
        m_model->startListening();
}

void AppDelegate::stopListening() {
    if (m_seams.stopListening)
        m_seams.stopListening();
    else
        m_model->stopListening();
}

void AppDelegate::openHistory() {
    if (!signedIn()) return showSignIn();
    if (!panelVisible()) showPanel();
    m_model->openHistory();
}

void AppDelegate::openSettingsMenu() {
    showSettings();
}

void AppDelegate::clearConversation() {
    m_model->clear();
}

void AppDelegate::runSetupAgain() {
    m_windows->showOrStartOnboarding();
}

void AppDelegate::hideAll() {
    m_windows->hideAll();
    registerHotKeys();
}

void AppDelegate::quit() {
    if (m_seams.quitApplication) m_seams.quitApplication();
}

void AppDelegate::run(ShellRules::Command command) {
    using C = ShellRules::Command;
    // There is no default case, so a compiler's switch warning can point out a new Command that
    // has no branch.
    switch (command) {
    case C::About:
        if (m_seams.about) m_seams.about();
        return;
    case C::Ask:
        return askFromHotKey();
    case C::Listen:
        return toggleListening();
    case C::Toggle:
        return togglePanel();
    case C::NewChat:
        return clearConversation();
    case C::History:
        return openHistory();
    case C::Settings:
        return openSettingsMenu();
    case C::SetupAgain:
        return runSetupAgain();
    case C::HideAll:
        return hideAll();
    case C::Quit:
        return quit();
    }
}

void AppDelegate::reminderTapped() {
    // A tap on a reminder may start listening but must not stop it, which toggleListening() would
    // do during a live session.
    if (m_model->isListening()) return;
    toggleListening();
}

void AppDelegate::reopen() {
    // The order matters: without an account only sign-in makes sense, and an open onboarding comes
    // before the panel.
    if (!signedIn()) return showSignIn();
    if (onboardingWindow()) return m_windows->activate(onboardingWindow());
    showPanel();
}

void AppDelegate::handleMessage(const QByteArray &message) {
    if (message.isEmpty()) return; // a relaunched process probing for the old one
    if (!m_sessionReady) {
        // reopen() depends on signedIn(), which is not settled until the session has loaded, so
        // messages wait here in the order they came.
        m_pending.append(message);
        return;
    }
    if (message == "reopen") return reopen();
    // Strict parsing turns a malformed link into an invalid URL, which is dropped. QUrl lowercases
    // the scheme, so "PEVRIX:" matches too.
    const QUrl url(QString::fromUtf8(message), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("pevrix")) m_services.account.handle(url);
}

void AppDelegate::aboutToQuit() {
    if (m_quitDone) return;
    // Set before the work starts, so a second call, even one made during the steps below, returns
    // at once.
    m_quitDone = true;
    // Goes ahead of the unsavedSessions() call below, so the user hears what is still unsaved
    // after this last attempt.
    if (m_seams.prepareForQuit)
        m_seams.prepareForQuit();
    else
        m_model->prepareForQuit();
    // No status line is left to show it.
    if (m_services.notifier) UnsavedAtQuit::tell(*m_services.notifier, m_model->unsavedSessions());
    // Last, so that lines logged by the steps above are written too.
    Log::flush();
}

} // namespace pevrix
