#pragma once

#include "assistant/AssistantModel.h"
#include "shell/ShellRules.h"
#include "store/HotKeyConflicts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include <QWidget>

namespace pevrix {

class Account;
class CalendarService;
class HotKeyManager;
class Notifier;
class OverlayPanel;
class PreferencesStore;
class ReminderClock;
class StatusItem;
class WindowPresenter;

// A running onboarding: its model and window, as the delegate sees them.
class OnboardingHost {
public:
    virtual ~OnboardingHost() = default;
    virtual QWidget *window() = 0;
    virtual void demo(HotKeyAction action) = 0;
    virtual void handle(const QString &event) = 0;
    virtual void setHotKeyResults(const HotKeyResults &) {}
    std::function<void()> onFinish;
};

// What the delegate works with. The windows and the settings model come through these seams, so the
// shell runs with whichever of them the build has; the delegate commands its own model directly.
struct ShellSeams {
    // Each returns a new top-level window; the delegate gives it its frame and keeps it.
    std::function<QWidget *()> settingsWindow;
    std::function<QWidget *()> signInWindow;
    std::function<std::unique_ptr<OnboardingHost>()> onboarding;
    // The view the panel hosts, given the panel's height report and the model.
    std::function<QWidget *(AssistantModel &model, std::function<void(qreal)> onHeight)> panelContent;
    // The panel's new body limits, for the view.
    std::function<void(QWidget *content, qreal maxBody, qreal historyBody)> panelLimits;
    // The bindings the panel's view shows, after each change.
    std::function<void(QWidget *content, const HotKeyBindings &bindings)> panelBindings;

    // Stand-ins for the model's listening commands, which capture sound; unset, the delegate's
    // model starts and stops listening, and saves a live session when the process ends.
    std::function<void()> startListening, stopListening, prepareForQuit;

    // The settings model: open a page, re-render, the hot keys' results.
    std::function<void(const QString &page)> settingsGo; // a SettingsPage's name
    std::function<void()> settingsTick;
    std::function<void(const HotKeyResults &)> settingsHotKeyResults;

    // The about box (name, version, build); ends the application's event loop.
    std::function<void()> about;
    std::function<void()> quitApplication;
    // Shows a window and gives it focus.
    std::function<void(QWidget *window)> activate;
};

// The composition root: owns the model, the windows, the tray and the hot keys, and answers
// commands, hot keys, links and the end of the process; the windows' presenter decides which
// window shows.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Services {
        AssistantModel::Services model;
        PreferencesStore &prefs;
        Account &account;
        CalendarService *calendar = nullptr;
        ReminderClock &clock;
        // Told at quit of the sessions the disk still refused; none: only the log hears of them.
        Notifier *notifier = nullptr;
    };

    AppDelegate(const Services &services, ShellSeams seams, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence; the first window waits for the saved session to load.
    void launch();
    // A message from a later start: "reopen", a pevrix: link, or anything else (dropped).
    void handleMessage(const QByteArray &message);
    // Everything a quit runs before the process ends: the live session and refused saves written,
    // the user told of what the disk still refused, the log flushed.
    void aboutToQuit();

    // Commands.
    void askFromHotKey();
    void togglePanel();
    void toggleListening();
    void openHistory();
    void openSettingsMenu();
    void clearConversation();
    void runSetupAgain();
    void hideAll();
    void quit();
    void run(ShellRules::Command command);
    void perform(HotKeyAction action);
    void reopen();

    void showPanel();
    void showSettings(const std::optional<QString> &page = std::nullopt);
    void showSignIn();
    void showOnboarding();
    void applySharingEverywhere();
    void previewOpacity();
    void accountChanged();
    void registerHotKeys();
    void reminderTapped();

    // The settings model's callbacks.
    void settingsHotKeysChanged();
    void settingsRecordingChanged(bool recording);
    void settingsOpacityChanged() { previewOpacity(); }
    void settingsResetOnboarding();
    void settingsMicChanged();

    AssistantModel &model() { return *m_model; }
    OverlayPanel *panel() const;
    QWidget *settingsWindow() const;
    QWidget *signInWindow() const;
    QWidget *onboardingWindow() const;
    OnboardingHost *onboarding() const;
    HotKeyManager &hotKeys() { return *m_hotKeys; }
    StatusItem *statusItem() const { return m_statusItem; }
    HotKeyResults lastHotKeyResults() const { return m_hotKeyResults; }
    bool panelHiddenForSettings() const;
    bool launched() const { return m_launched; }

private:
    bool signedIn() const;
    bool panelVisible() const;
    void hidePanel();
    void afterSessionLoaded();
    void openFirstWindow();
    void scheduleMeetingCheck();
    void startListening();
    void stopListening();

    Services m_services;
    ShellSeams m_seams;
    AssistantModel *m_model;
    HotKeyManager *m_hotKeys;
    WindowPresenter *m_windows;
    StatusItem *m_statusItem = nullptr;
    bool m_recordingShortcut = false;
    bool m_launched = false, m_sessionReady = false, m_quitDone = false;
    QList<QByteArray> m_pending; // messages that came while the saved session loaded
    HotKeyResults m_hotKeyResults;
};

} // namespace pevrix
