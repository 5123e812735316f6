#pragma once

#include "shell/ShellRules.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace pevrix {

class Account;
class AssistantModel;
class OnboardingHost;
class OverlayPanel;
class PreferencesStore;
class ReminderClock;
struct ShellSeams;

// The shell's windows: the panel, and the settings, sign-in and setup windows, each made when first
// shown, framed and kept. Decides which of them shows, hides the panel behind the settings, keeps
// their taskbar hiding in step with the preference and previews the panel's opacity.
class WindowPresenter : public QObject {
    Q_OBJECT
public:
    struct Services {
        PreferencesStore &prefs;
        Account &account;
        ReminderClock &clock;
    };
    WindowPresenter(const Services &services, const ShellSeams &seams, QObject *parent = nullptr);
    ~WindowPresenter() override;

    // Makes the panel around the view of `model`.
    void createPanel(AssistantModel &model);

    void showPanel();
    void hidePanel();
    bool panelVisible() const;
    void showSettings(const std::optional<QString> &page = std::nullopt);
    void showSignIn();
    void showOnboarding();
    // Shows the setup's window again when it is open; else starts the setup anew.
    void showOrStartOnboarding();
    // Shows the window and gives it focus.
    void activate(QWidget *window);
    void applySharingEverywhere();
    void previewOpacity();
    void hideAll();
    // A sign-in completed: its window goes, and the panel or the setup shows.
    void signedIn();
    // The account signed out: every window but the sign-in closes.
    void signedOut();
    // The setup runs again: the settings close for it.
    void restartOnboarding();

    OverlayPanel *panel() const { return m_panel; }
    QWidget *settingsWindow() const { return m_settingsWindow; }
    QWidget *signInWindow() const { return m_signInWindow; }
    QWidget *onboardingWindow() const { return m_onboardingWindow; }
    OnboardingHost *onboarding() const { return m_onboarding.get(); }
    bool panelHiddenForSettings() const { return m_panelHiddenForSettings; }

    // Which windows show changed (the hot keys follow it).
    std::function<void()> onShownChanged;
    // A window's own key ran a command.
    std::function<void(ShellRules::Command)> onCommand;

private:
    bool isSignedIn() const;
    void shownChanged();
    void settingsWillClose();
    void setUpWindow(QWidget *window, bool draggable);
    static void centre(QWidget *window);
    void closeOnboarding();

    Services m_services;
    const ShellSeams &m_seams;
    OverlayPanel *m_panel = nullptr;
    QPointer<QWidget> m_settingsWindow, m_signInWindow, m_onboardingWindow;
    std::unique_ptr<OnboardingHost> m_onboarding;
    bool m_panelHiddenForSettings = false;
    quint64 m_opacityHide = 0;
    bool m_opacityHideScheduled = false;
};

} // namespace pevrix
