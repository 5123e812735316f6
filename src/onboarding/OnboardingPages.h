#pragma once

#include "onboarding/OnboardingModel.h"
#include "store/HotKeyBinding.h"

#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;

namespace pevrix {

class Account;
class BigKey;
class PevrixAPI;
class PlainButton;
class Switch;
class WaitingBox;
class WelcomeSignIn;

// A setup page and its parts that follow the model in place (null where the page has none).
struct OnboardingPage {
    QWidget *widget = nullptr;
    QPointer<WelcomeSignIn> welcome;
    QPointer<PlainButton> primary;
    QPointer<Switch> micSwitch, screenSwitch;
    QPointer<QLabel> allSet, hint, body, micSubtitle, screenSubtitle;
    QPointer<WaitingBox> waitingBox;
    QList<QPointer<BigKey>> bigKeys; // the move page's: the modifiers, then ↑ ← ↓ →
};

// Builds the page of each setup step.
class OnboardingPages {
public:
    // `tray`: a system tray host runs.
    OnboardingPages(OnboardingModel &model, const HotKeyBindings &bindings, Account &account, PevrixAPI &api,
                    bool tray);

    // The current step's page, made anew.
    OnboardingPage build() const;

    static QString micSubtitle(bool found);
    static QString screenSubtitle(bool x11);

private:
    OnboardingModel &m_model;
    HotKeyBindings m_bindings;
    Account &m_account;
    PevrixAPI &m_api;
    bool m_tray;

    friend class PageBuilder;
};

} // namespace pevrix
