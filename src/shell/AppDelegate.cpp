#include "AppDelegate.h"

#include "capture/CalendarService.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/UserActivation.h"
#include "platform/WindowTraits.h"
#include "service/Account.h"
#include "shell/HotKeyManager.h"
#include "shell/OverlayPanel.h"
#include "shell/StatusItem.h"
#include "store/AppSettings.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace pevrix {

namespace {

constexpr qint64 kMeetingCheckMs = 30'000;
constexpr qint64 kOpacityPreviewMs = 2'000;

// Calls `onClose` when the window is closed (it only hides: the window is kept), and moves a
// window by a press on its background when asked.
class WindowWatch : public QObject {
public:
    WindowWatch(QWidget *window, bool draggable, std::function<void()> onClose)
        : QObject(window)
        , m_window(window)
        , m_draggable(draggable)
        , m_onClose(std::move(onClose)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_window) return false;
        if (event->type() == QEvent::Close && m_onClose) {
            const auto onClose = m_onClose;
            QMetaObject::invokeMethod(
                this, [onClose] { onClose(); }, Qt::QueuedConnection);
        }
        if (m_draggable && event->type() == QEvent::MouseButtonPress) {
            auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton && m_window->windowHandle()) {
                m_window->windowHandle()->startSystemMove();
                return true;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_draggable;
    std::function<void()> m_onClose;
};

} // namespace

AppDelegate::AppDelegate(const Services &services, ShellSeams seams, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_seams(std::move(seams))
    , m_model(new AssistantModel(services.model, this))
    , m_hotKeys(new HotKeyManager(this)) {}

AppDelegate::~AppDelegate() {
    if (m_services.account.onChange) m_services.account.onChange = nullptr;
    if (m_services.calendar) m_services.calendar->onReminderTapped = nullptr;
    m_hotKeys->unregisterAll();
    delete m_panel;
    delete m_settingsWindow;
    delete m_signInWindow;
    m_onboarding.reset();
    delete m_onboardingWindow;
}

bool AppDelegate::signedIn() const {
    return m_services.account.isSignedIn();
}

bool AppDelegate::panelVisible() const {
    return m_panel && m_panel->isVisible();
}

QWidget *AppDelegate::onboardingWindow() const {
    return m_onboardingWindow;
}

// ---- launch ----

void AppDelegate::launch() {
    AppSettings settings(m_services.prefs);
    m_panel = new OverlayPanel;
    setUpWindow(m_panel, false);
    WindowTraits::applyHideFromScreenShare(m_panel, settings.hideFromScreenShare());
    m_panel->setOpacity(settings.opacity());
    if (m_seams.panelContent) {
        QPointer<OverlayPanel> panel(m_panel);
        m_panel->setContent(m_seams.panelContent(*m_model, [panel](qreal h) {
            if (panel) panel->reportHeight(h);
        }));
    }
    m_panel->onLimits = [this](qreal maxBody, qreal historyBody) {
        if (m_seams.panelLimits) m_seams.panelLimits(m_panel->content(), maxBody, historyBody);
    };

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
        self->registerHotKeys();
    };
    m_model->onShowPanel = [self] {
        if (self) self->showPanel();
    };
    scheduleMeetingCheck();
    m_model->onSharingChanged = [self] {
        if (self) self->applySharingEverywhere();
    };
    m_model->onEvent = [self](const QString &name) {
        if (self && self->m_onboarding) self->m_onboarding->handle(name);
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
    connect(&m_services.account, &Account::loadingSessionChanged, this, [this] {
        if (!m_sessionReady && !m_services.account.loadingSession()) afterSessionLoaded();
    });
}

void AppDelegate::afterSessionLoaded() {
    m_sessionReady = true;
    if (signedIn()) m_services.account.refreshProviders();
    openFirstWindow();
    registerHotKeys();
    const QList<QByteArray> pending = std::exchange(m_pending, {});
    for (const QByteArray &message : pending)
        handleMessage(message);
}

void AppDelegate::openFirstWindow() {
    switch (ShellRules::firstWindow(false, signedIn(), AppSettings(m_services.prefs).onboarded())) {
    case ShellRules::FirstWindow::signIn:
        return showSignIn();
    case ShellRules::FirstWindow::panel:
        return showPanel();
    case ShellRules::FirstWindow::onboarding:
        return showOnboarding();
    case ShellRules::FirstWindow::wait:
        return;
    }
}

void AppDelegate::scheduleMeetingCheck() {
    m_services.clock.callAfter(kMeetingCheckMs, this, [this] {
        if (m_seams.checkMeetingAutoStart) m_seams.checkMeetingAutoStart();
        scheduleMeetingCheck();
    });
}

// ---- windows ----

void AppDelegate::setUpWindow(QWidget *window, bool draggable) {
    // The application menu's keys, in every Pevrix window.
    const auto key = [this, window](const QKeySequence &seq, std::function<void()> fn) {
        auto *shortcut = new QShortcut(seq, window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(fn));
    };
    for (const ShellRules::WindowKey &k : ShellRules::windowKeys())
        key(QKeySequence(k.sequence), [this, command = k.command] { run(command); });
    if (window != m_panel) key(QKeySequence(QStringLiteral("Ctrl+W")), [window] { window->close(); });
    if (window != m_panel) new WindowWatch(window, draggable, {});
}

void AppDelegate::centre(QWidget *window) {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame(QPoint(), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void AppDelegate::activate(QWidget *window) {
    if (!window) return;
    if (m_seams.activate) return m_seams.activate(window);
    UserActivation::activate(window);
}

void AppDelegate::hidePanel() {
    if (m_panel) m_panel->hide();
}

void AppDelegate::showPanel() {
    if (!signedIn()) return showSignIn();
    m_panel->showWithoutActivating();
    registerHotKeys();
}

void AppDelegate::showSettings(const std::optional<QString> &page) {
    if (!signedIn()) return showSignIn();
    if (m_seams.settingsReload) m_seams.settingsReload();
    if (page && m_seams.settingsGo) m_seams.settingsGo(*page);
    if (!m_settingsWindow && m_seams.settingsWindow) {
        QWidget *w = m_seams.settingsWindow();
        w->setWindowTitle(QStringLiteral("Pevrix Settings"));
        w->resize(960, 700);
        w->setMinimumSize(860, 640);
        centre(w);
        setUpWindow(w, false);
        QPointer<AppDelegate> self(this);
        new WindowWatch(w, false, [self] {
            if (self) self->settingsWillClose();
        });
        m_settingsWindow = w;
    }
    applySharingEverywhere();
    if (panelVisible()) {
        m_panelHiddenForSettings = true;
        hidePanel();
        registerHotKeys();
    }
    activate(m_settingsWindow);
}

void AppDelegate::settingsWillClose() {
    if (!m_panelHiddenForSettings) return;
    m_panelHiddenForSettings = false;
    showPanel();
}

void AppDelegate::showSignIn() {
    if (m_signInWindow) return activate(m_signInWindow);
    if (!m_seams.signInWindow) return;
    QWidget *w = m_seams.signInWindow();
    w->resize(850, 705);
    centre(w);
    setUpWindow(w, true);
    WindowTraits::applyHideFromScreenShare(w, AppSettings(m_services.prefs).hideFromScreenShare());
    m_signInWindow = w;
    hidePanel();
    activate(w);
}

void AppDelegate::showOnboarding() {
    if (!m_seams.onboarding) return;
    closeOnboarding();
    m_onboarding = m_seams.onboarding();
    QPointer<AppDelegate> self(this);
    m_onboarding->onUndetectableChanged = [self] {
        if (self) self->settingsSharingChanged();
    };
    m_onboarding->onFinish = [self] {
        if (!self) return;
        // Later: the model that calls this is dropped here.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (!self) return;
                self->closeOnboarding();
                self->showPanel();
            },
            Qt::QueuedConnection);
    };
    QWidget *w = m_onboarding->window();
    w->resize(940, 600);
    centre(w);
    setUpWindow(w, true);
    m_onboardingWindow = w;
    hidePanel();
    registerHotKeys();
    applySharingEverywhere();
    activate(w);
}

void AppDelegate::closeOnboarding() {
    // A replaced or finished onboarding's window goes with it.
    QPointer<QWidget> old = m_onboardingWindow;
    m_onboardingWindow = nullptr;
    if (old) old->hide();
    m_onboarding.reset();
    if (old) old->deleteLater();
}

void AppDelegate::applySharingEverywhere() {
    const bool hide = AppSettings(m_services.prefs).hideFromScreenShare();
    for (QWidget *w : {static_cast<QWidget *>(m_panel), m_settingsWindow.data(), m_onboardingWindow.data(),
                       m_signInWindow.data()})
        if (w) WindowTraits::applyHideFromScreenShare(w, hide);
}

void AppDelegate::previewOpacity() {
    m_panel->setOpacity(AppSettings(m_services.prefs).opacity());
    if (!m_settingsWindow || !m_settingsWindow->isVisible()) return;
    if (panelVisible()) {
        if (!m_opacityHideScheduled) return; // showing before any preview: it stays
    } else {
        m_panel->showWithoutActivating();
    }
    if (m_opacityHide) m_services.clock.cancel(m_opacityHide);
    m_opacityHideScheduled = true;
    m_opacityHide = m_services.clock.callAfter(kOpacityPreviewMs, this, [this] {
        m_opacityHide = 0;
        if (m_settingsWindow && m_settingsWindow->isVisible()) hidePanel();
    });
}

void AppDelegate::accountChanged() {
    if (m_seams.settingsTick) m_seams.settingsTick();
    if (signedIn()) {
        if (!m_signInWindow) return;
        QWidget *w = m_signInWindow;
        m_signInWindow = nullptr;
        w->hide();
        w->deleteLater();
        if (AppSettings(m_services.prefs).onboarded())
            showPanel();
        else
            showOnboarding();
        return;
    }
    if (m_model->isListening() && m_seams.stopListening) m_seams.stopListening();
    m_panelHiddenForSettings = false;
    if (m_settingsWindow) m_settingsWindow->close();
    hidePanel();
    closeOnboarding();
    showSignIn();
}

// ---- hot keys ----

void AppDelegate::registerHotKeys() {
    m_hotKeys->unregisterAll();
    const HotKeyBindings bindings = HotKeyBinding::load(m_services.prefs);
    if (m_seams.panelBindings && m_panel) m_seams.panelBindings(m_panel->content(), bindings);
    HotKeyResults results;
    for (HotKeyAction action : HotKeyAction::allCases()) {
        // A key not held in this state keeps showing why it failed when it was last tried.
        const auto it = bindings.find(action);
        const auto failure = it == bindings.end() ? std::nullopt : m_hotKeys->lastFailure(it->second);
        results[action] = failure.value_or(HotKeyRegistration::off);
    }
    const QList<HotKeyAction> wanted =
        ShellRules::wantedActions(bindings, m_recordingShortcut, panelVisible(), m_onboarding != nullptr);
    const QList<HotKeyAction> losers = HotKeyConflicts::losers(wanted, bindings);
    QPointer<AppDelegate> self(this);
    for (HotKeyAction action : wanted) {
        if (losers.contains(action)) {
            results[action] = HotKeyRegistration::sameAsOther;
            continue;
        }
        results[action] = m_hotKeys->registerKey(action, bindings.at(action), [self, action] {
            if (self) self->perform(action);
        });
    }
    m_hotKeyResults = results;
    if (m_seams.settingsHotKeyResults) m_seams.settingsHotKeyResults(results);
    if (m_onboarding) m_onboarding->setHotKeyResults(results);
}

void AppDelegate::perform(HotKeyAction action) {
    switch (ShellRules::dispatch(m_onboarding != nullptr, action, signedIn())) {
    case ShellRules::Dispatch::demo:
        return m_onboarding->demo(action);
    case ShellRules::Dispatch::signIn:
        return showSignIn();
    case ShellRules::Dispatch::run:
        break;
    }
    if (const auto step = ShellRules::moveStep(action)) return m_panel->moveBy(*step);
    if (const int delta = ShellRules::scrollStep(action)) return m_panel->scrollBy(delta);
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
    m_recordingShortcut = recording;
    if (recording)
        m_hotKeys->unregisterAll();
    else
        registerHotKeys();
}

void AppDelegate::settingsResetOnboarding() {
    AppSettings(m_services.prefs).setOnboarded(false);
    m_panelHiddenForSettings = false;
    if (m_settingsWindow) m_settingsWindow->close();
    if (m_onboardingWindow) return activate(m_onboardingWindow);
    showOnboarding();
}

void AppDelegate::settingsMicChanged() {
    if (m_seams.restartMicIfListening) m_seams.restartMicIfListening();
}

void AppDelegate::settingsSharingChanged() {
    m_model->setHiddenFromShare(AppSettings(m_services.prefs).hideFromScreenShare());
    applySharingEverywhere();
}

// ---- commands ----

void AppDelegate::askFromHotKey() {
    if (!signedIn()) return showSignIn();
    if (!panelVisible()) showPanel();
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
    if (m_model->isListening()) {
        if (m_seams.stopListening) m_seams.stopListening();
    } else if (m_seams.startListening) {
        m_seams.startListening();
    }
}

void AppDelegate::openHistory() {
    if (!signedIn()) return showSignIn();
    if (!panelVisible()) showPanel();
    if (m_seams.openHistory) m_seams.openHistory();
}

void AppDelegate::openSettingsMenu() {
    showSettings();
}

void AppDelegate::clearConversation() {
    m_model->clear();
}

void AppDelegate::runSetupAgain() {
    if (m_onboardingWindow) return activate(m_onboardingWindow);
    showOnboarding();
}

void AppDelegate::hideAll() {
    for (QWidget *w : {static_cast<QWidget *>(m_panel), m_settingsWindow.data(), m_onboardingWindow.data(),
                       m_signInWindow.data()})
        if (w) w->hide();
    m_panelHiddenForSettings = false;
    registerHotKeys();
}

void AppDelegate::quit() {
    if (m_seams.quitApplication) m_seams.quitApplication();
}

void AppDelegate::run(ShellRules::Command command) {
    using C = ShellRules::Command;
    switch (command) {
    case C::about:
        if (m_seams.about) m_seams.about();
        return;
    case C::ask:
        return askFromHotKey();
    case C::listen:
        return toggleListening();
    case C::toggle:
        return togglePanel();
    case C::newChat:
        return clearConversation();
    case C::history:
        return openHistory();
    case C::settings:
        return openSettingsMenu();
    case C::setupAgain:
        return runSetupAgain();
    case C::hideAll:
        return hideAll();
    case C::quit:
        return quit();
    }
}

void AppDelegate::reminderTapped() {
    if (m_model->isListening()) return;
    toggleListening();
}

void AppDelegate::reopen() {
    if (!signedIn()) return showSignIn();
    if (m_onboardingWindow) return activate(m_onboardingWindow);
    showPanel();
}

void AppDelegate::handleMessage(const QByteArray &message) {
    if (message.isEmpty()) return; // a relaunched process probing for the old one
    if (!m_sessionReady) {
        m_pending.append(message);
        return;
    }
    if (message == "reopen") return reopen();
    const QUrl url(QString::fromUtf8(message), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("pevrix")) m_services.account.handle(url);
}

void AppDelegate::aboutToQuit() {
    if (m_quitDone) return;
    m_quitDone = true;
    if (m_seams.prepareForQuit)
        m_seams.prepareForQuit();
    else if (m_model->isListening() && m_seams.stopListening)
        m_seams.stopListening();
    Log::flush();
}

} // namespace pevrix
