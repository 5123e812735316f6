#pragma once

#include "onboarding/SignInTexts.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace pevrix {

class Account;
class PevrixAPI;
class PlainButton;

// The guided setup's welcome: greets the user, shows who is signed in, starts the browser
// sign-in, and moves the setup on (`next`) by itself when a sign-in completes.
class WelcomeSignIn : public QWidget {
    Q_OBJECT
public:
    WelcomeSignIn(Account &account, PevrixAPI &api, std::function<void()> next, QWidget *parent = nullptr);

    struct Texts {
        QString body, button;
        QString message; // empty: none shown
        bool operator==(const Texts &) const = default;
    };
    static Texts texts(const SignInState &state, const QString &host);

    QLabel *bodyLabel() const { return m_body; }
    QLabel *messageLabel() const { return m_message; }
    PlainButton *button() const { return m_button; }

private:
    void sync();

    Account &m_account;
    PevrixAPI &m_api;
    std::function<void()> m_next;
    QLabel *m_body, *m_message;
    PlainButton *m_button;
};

} // namespace pevrix
