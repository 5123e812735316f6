/*
 * Creates the settings, sign-in, setup and overlay views over the shared services and gives the
 * delegate callbacks that build and update them. Updater state flows into the settings model,
 * while requests from the settings and the overlay go back to the updater. The constructor comes
 * first, then seams(), then connect() with the finished delegate; until connect() has run, the
 * overlay's quit does nothing. The seams capture this object, so it must outlive their last use.
 */
#include "ShellWindows.h"

#include "onboarding/OnboardingModel.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/SignInView.h"
#include "onboarding/WelcomeSignIn.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "settings_window/SettingsModel.h"
#include "settings_window/SettingsPage.h"
#include "settings_window/SettingsRootView.h"
#include "shell/AppServices.h"
#include "shell/Updater.h"
#include "store/AppSettings.h"
#include "store/Log.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace pevrix {

namespace {

// The guided setup: its model and its window, for the delegate.
class Setup : public OnboardingHost {
public:
    explicit Setup(AppServices &s)
        : m_model(s.prefs, s.access, s.clock)
        , m_view(new OnboardingView(m_model, HotKeyBinding::load(s.prefs), s.account, s.api)) {
        // Looks up onFinish when the setup ends, so the owner may set it after construction or
        // leave it empty.
        m_model.onFinish = [this] {
            if (onFinish) onFinish();
        };
    }
    // The model's callback goes first, so nothing that happens while the view is torn down can
    // report a finish. If the window was already deleted elsewhere, the QPointer is null and the
    // delete does nothing.
    ~Setup() override {
        m_model.onFinish = nullptr;
        delete m_view; // before its model
    }
    QWidget *window() override { return m_view; }
    void demo(HotKeyAction action) override { m_model.demo(action); }
    void handle(const QString &event) override { m_model.handle(event); }
    void setHotKeyResults(const HotKeyResults &results) override { m_model.setHotKeyResults(results); }

private:
    // Declared before the view, whose construction needs the finished model.
    OnboardingModel m_model;
    QPointer<OnboardingView> m_view;
};

} // namespace

ShellWindows::ShellWindows(AppServices &services, Updater &updater)
    : m_services(services)
    , m_updater(updater)
    , m_settings(std::make_unique<SettingsModel>(services.settings())) {
    // The settings model is the connection's context, so the connection ends with it and
    // showUpdate() never runs on a destroyed model.
    QObject::connect(&m_updater, &Updater::changed, m_settings.get(), [this] { showUpdate(); });
    m_settings->onCheckForUpdates = [this] { m_updater.check(true); };
    m_settings->onInstallUpdate = [this] { m_updater.install(); };
    // The signal reports later changes only; this call fills in the state the updater already has.
    showUpdate();
}

// Copies the updater's whole state each time, so the settings never show a mix of old and new
// fields.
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

// Call once: each call adds another repeating timer.
void ShellWindows::startUpdateChecks(bool updateNow) {
    // The lambdas hold the updater instead of this object, and the timer is its child, so the
    // checks last exactly as long as the updater.
    Updater *updater = &m_updater;
    if (updateNow) {
        updater->check(true, [updater] {
            // Logged whatever the outcome, so a run that finds no update leaves a trace too.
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

// Defined here because the header only forward-declares SettingsModel, and unique_ptr needs the
// complete type to delete it.
ShellWindows::~ShellWindows() = default;

ShellSeams ShellWindows::seams() {
    ShellSeams seams;
    seams.panelContent = [this](AssistantModel &model, std::function<void(qreal)> onHeight) -> QWidget * {
        auto *layout = new OverlayLayout;
        auto *view = new OverlayView(model, *layout, m_services.sessions, m_services.calendar,
                                     m_services.desktop(), onHeight);
        // The view needs the layout at construction, so the parent can only be set afterwards. As
        // a child, the layout is deleted after the view's own destructor has run.
        layout->setParent(view);
        // These QPointers follow the panel built last and turn null when it is deleted;
        // panelLimits and panelBindings then do nothing.
        m_overlayLayout = layout;
        m_overlay = view;
        view->home = m_services.paths.home();
        // Reads the preference when asked, so a change made while the panel is open counts.
        view->summarizeOnStop = [&prefs = m_services.prefs] { return AppSettings(prefs).summarizeOnStop(); };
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
        AppServices &s = m_services;
        return new SettingsRootView(*m_settings, s.account,
                                    SettingsRootView::standardFactories(s.modes, s.sessions, *s.modals));
    };
    seams.signInWindow = [this] {
        return new SignInView(m_services.account, m_services.api, m_services.opener);
    };
    seams.onboarding = [this] { return std::make_unique<Setup>(m_services); };

    // A page name that fromRawValue does not know leaves the current page as it is.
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
    // The settings model can outlive the delegate; the QPointer then makes the callbacks below do
    // nothing or fall back to the store.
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
    // While the delegate lives, the deletion goes through its assistant model; without one, the
    // store is emptied directly. The count below chooses its source the same way, so both speak of
    // the same sessions.
    m_settings->onDeleteAllSessions = [d, &sessions = m_services.sessions] {
        return d ? d->model().deleteAllSessions() : sessions.deleteAll();
    };
    m_settings->onHeldSessionCount = [d, &sessions = m_services.sessions] {
        return d ? d->model().heldSessionIds().size() : sessions.sessions().size();
    };
}

} // namespace pevrix
