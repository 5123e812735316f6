#include "ShellWindows.h"

#include "capture/CalendarService.h"
#include "capture/SystemAccess.h"
#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/SignInView.h"
#include "onboarding/WelcomeSignIn.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "settings_window/SettingsModel.h"
#include "settings_window/SettingsPage.h"
#include "settings_window/SettingsRootView.h"
#include "shell/Updater.h"
#include "store/AppSettings.h"
#include "store/Log.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Modals.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace pevrix {

namespace {

// The guided setup: its model and its window, for the delegate.
class Setup : public OnboardingHost {
public:
    Setup()
        : m_model(PreferencesStore::standard(), SystemAccess::shared(), ReminderClock::system())
        , m_view(new OnboardingView(m_model, HotKeyBinding::load(PreferencesStore::standard()),
                                    Account::shared(), PevrixAPI::shared())) {
        m_model.onFinish = [this] {
            if (onFinish) onFinish();
        };
    }
    ~Setup() override {
        m_model.onFinish = nullptr;
        delete m_view; // before its model
    }
    QWidget *window() override { return m_view; }
    void demo(HotKeyAction action) override { m_model.demo(action); }
    void handle(const QString &event) override { m_model.handle(event); }
    void setHotKeyResults(const HotKeyResults &results) override { m_model.setHotKeyResults(results); }

private:
    OnboardingModel m_model;
    QPointer<OnboardingView> m_view;
};

} // namespace

ShellWindows::ShellWindows(Updater *updater)
    : m_updater(updater ? *updater : Updater::shared())
    , m_settings(std::make_unique<SettingsModel>(SettingsServices::shared())) {
    QObject::connect(&m_updater, &Updater::changed, m_settings.get(), [this] { showUpdate(); });
    m_settings->onCheckForUpdates = [this] { m_updater.check(true); };
    m_settings->onInstallUpdate = [this] { m_updater.install(); };
    showUpdate();
}

void ShellWindows::showUpdate() {
    UpdateState state;
    state.updateAvailable = m_updater.updateAvailable();
    state.latestVersion = m_updater.latestVersionText();
    state.notes = m_updater.notes();
    state.checking = m_updater.checking();
    state.installing = m_updater.installing();
    state.progress = m_updater.progress();
    state.lastMessage = m_updater.lastMessage();
    m_settings->setUpdate(state);
}

void ShellWindows::startUpdateChecks(bool updateNow) {
    Updater *updater = &m_updater;
    if (updateNow) {
        updater->check(true, [updater] {
            Log::write(QStringLiteral("update-now: ") + updater->lastMessage());
            if (updater->updateAvailable()) updater->install();
        });
    }
    updater->check(false);
    auto *timer = new QTimer(updater);
    timer->setInterval(std::chrono::hours(6));
    QObject::connect(timer, &QTimer::timeout, updater, [updater] { updater->check(false); });
    timer->start();
}

ShellWindows::~ShellWindows() = default;

ShellSeams ShellWindows::seams() {
    ShellSeams seams;
    const auto model = [this]() -> AssistantModel * { return m_delegate ? &m_delegate->model() : nullptr; };
    seams.panelContent = [this](AssistantModel &model, std::function<void(qreal)> onHeight) -> QWidget * {
        auto *layout = new OverlayLayout;
        auto *view =
            new OverlayView(model, *layout, SessionStore::shared(), CalendarService::shared(), onHeight);
        layout->setParent(view);
        m_overlayLayout = layout;
        m_overlay = view;
        view->summarizeOnStop = [] { return AppSettings(PreferencesStore::standard()).summarizeOnStop(); };
        view->onQuit = [this] {
            if (m_delegate) m_delegate->quit();
        };
        view->updateOffer = [this]() -> std::optional<QString> {
            if (!m_updater.updateAvailable()) return std::nullopt;
            return m_updater.latestVersion();
        };
        view->onInstallUpdate = [this] { m_updater.install(); };
        return view;
    };
    seams.panelLimits = [this](QWidget *, qreal maxBody, qreal historyBody) {
        if (!m_overlayLayout) return;
        m_overlayLayout->setMaxBody(maxBody);
        m_overlayLayout->setHistoryBody(historyBody);
    };
    seams.panelBindings = [this](QWidget *, const HotKeyBindings &bindings) {
        if (m_overlay) m_overlay->setBindings(bindings);
    };
    seams.settingsWindow = [this] {
        return new SettingsRootView(*m_settings, Account::shared(),
                                    SettingsRootView::standardFactories(
                                        ModeStore::shared(), SessionStore::shared(), Modals::system()));
    };
    seams.signInWindow = [] {
        return new SignInView(Account::shared(), PevrixAPI::shared(), UrlOpener::system());
    };
    seams.onboarding = [] { return std::make_unique<Setup>(); };

    seams.startListening = [model] {
        if (auto *m = model()) m->startListening();
    };
    seams.stopListening = [model] {
        if (auto *m = model()) m->stopListening();
    };
    seams.openHistory = [model] {
        if (auto *m = model()) m->openHistory();
    };
    seams.checkMeetingAutoStart = [model] {
        if (auto *m = model()) m->checkMeetingAutoStart();
    };
    seams.restartMicIfListening = [model] {
        if (auto *m = model()) m->restartMicIfListening();
    };
    seams.prepareForQuit = [model] {
        if (auto *m = model()) m->prepareForQuit();
    };

    seams.settingsGo = [this](const QString &page) {
        if (const auto p = SettingsPages::fromRawValue(page)) m_settings->go(*p);
    };
    seams.settingsTick = [this] { m_settings->bumpTick(); };
    seams.settingsHotKeyResults = [this](const HotKeyResults &results) {
        m_settings->setHotKeyResults(results);
    };

    seams.about = [] {
        QMessageBox::about(nullptr, QStringLiteral("About Pevrix"),
                           QStringLiteral("Pevrix\nVersion %1 (%2)")
                               .arg(AppSettings::version(), AppSettings::buildNumber()));
    };
    seams.quitApplication = [] { QCoreApplication::quit(); };
    return seams;
}

void ShellWindows::connect(AppDelegate &delegate) {
    m_delegate = &delegate;
    QPointer<AppDelegate> d(&delegate);
    m_settings->onHotKeysChanged = [d] {
        if (d) d->settingsHotKeysChanged();
    };
    m_settings->onRecordingChanged = [d](bool recording) {
        if (d) d->settingsRecordingChanged(recording);
    };
    m_settings->onOpacityChanged = [d] {
        if (d) d->settingsOpacityChanged();
    };
    m_settings->onResetOnboarding = [d] {
        if (d) d->settingsResetOnboarding();
    };
    m_settings->onMicChanged = [d] {
        if (d) d->settingsMicChanged();
    };
}

} // namespace pevrix
