#include "ShellWindows.h"

#include "capture/CalendarService.h"
#include "onboarding/SignInView.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "settings_window/SettingsModel.h"
#include "settings_window/SettingsPage.h"
#include "settings_window/SettingsRootView.h"
#include "store/AppSettings.h"
#include "store/SessionStore.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pevrix {

namespace {

QWidget *plainWindow(const QString &text) {
    auto *w = new QWidget;
    auto *layout = new QVBoxLayout(w);
    auto *label = new QLabel(text, w);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return w;
}

// The setup's stand-in until its pages are part of the build: finishing marks the user set up.
class SetupHost : public OnboardingHost {
public:
    SetupHost()
        : m_window(plainWindow(QStringLiteral("Welcome to Pevrix."))) {
        auto *button = new QPushButton(QStringLiteral("Done"), m_window);
        m_window->layout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, m_window, [this] {
            AppSettings(PreferencesStore::standard()).setOnboarded(true);
            if (onFinish) onFinish();
        });
    }
    QWidget *window() override { return m_window; }
    void demo(HotKeyAction) override {}
    void handle(const QString &) override {}

private:
    QWidget *m_window;
};

} // namespace

ShellWindows::ShellWindows()
    : m_settings(std::make_unique<SettingsModel>(SettingsServices::shared())) {}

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
    seams.settingsWindow = [this] { return new SettingsRootView(*m_settings, Account::shared()); };
    seams.signInWindow = [] {
        return new SignInView(Account::shared(), PevrixAPI::shared(), UrlOpener::system());
    };
    seams.onboarding = [] { return std::make_unique<SetupHost>(); };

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

    seams.settingsReload = [this] { m_settings->reload(); };
    seams.settingsGo = [this](const QString &page) {
        if (const auto p = SettingsPages::fromRawValue(page)) m_settings->go(*p);
    };
    seams.settingsTick = [this] { m_settings->bumpTick(); };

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
    m_settings->onSharingChanged = [d] {
        if (d) d->settingsSharingChanged();
    };
}

} // namespace pevrix
