/*
 * Makes the setup's welcome page, where one button either starts the browser sign-in or moves the
 * setup on. Account signals lead to sync, which reads the state again and writes the wording from
 * texts to the widgets. When the account becomes signed in while the page is open, the setup moves
 * on without a click.
 */
#include "WelcomeSignIn.h"

#include "service/Account.h"
#include "service/PevrixAPI.h"
#include "settings_window/Labels.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"
#include "viewkit/WhiteButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pevrix {

WelcomeSignIn::Texts WelcomeSignIn::texts(const SignInState &state, const QString &host) {
    Texts t;
    // Being signed in outranks a pending sign-in, and the account's message is then left out.
    if (state.signedIn) {
        t.body = QStringLiteral("You're signed in as ") + state.email + QStringLiteral(".");
        t.button = QStringLiteral("Continue");
        return t;
    }
    t.body =
        QStringLiteral("Pevrix sees your screen and hears your meetings, and answers in a small window over "
                       "your work. Sign in to get started. It opens ") +
        host + QStringLiteral(" in your browser.");
    t.button =
        state.signingIn ? QStringLiteral("Open browser again") : QStringLiteral("Sign in with browser");
    t.message = state.message;
    return t;
}

WelcomeSignIn::WelcomeSignIn(Account &account, PevrixAPI &api, std::function<void()> next, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_api(api)
    , m_next(std::move(next)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        plainLabel(QStringLiteral("Welcome to Pevrix"), Fonts::ui(28, QFont::DemiBold), Qt::white, this));
    column->addSpacing(12);
    m_body = plainLabel(QString(), Fonts::ui(15), Palette::white(0.7), this);
    m_body->setWordWrap(true);
    column->addWidget(m_body);
    m_message = plainLabel(QString(), Fonts::ui(12), Palette::white(0.55), this);
    m_message->setWordWrap(true);
    // The gap belongs to the label, so it goes when sync hides an empty message.
    m_message->setContentsMargins(0, 12, 0, 0);
    column->addWidget(m_message);
    column->addSpacing(24);
    m_button = new WhiteButton(
        [this] {
            // Decided by the account's state at the moment of the click, not by the caption. An
            // empty m_next makes the click do nothing.
            if (m_account.isSignedIn()) {
                if (m_next) m_next();
            } else {
                m_account.beginSignIn();
            }
        },
        this);
    column->addWidget(m_button);
    // Focus given to the page lands on the button.
    setFocusProxy(m_button);

    connect(&account, &Account::changed, this, &WelcomeSignIn::sync);
    connect(&account, &Account::signingInChanged, this, &WelcomeSignIn::sync);
    connect(&account, &Account::messageChanged, this, &WelcomeSignIn::sync);
    connect(&account, &Account::emailChanged, this, &WelcomeSignIn::sync);
    // Only a change moves the setup on: opening it signed in waits for the click.
    connect(&account, &Account::isSignedInChanged, this, [this] {
        sync();
        // Kept last because moving on may replace this page; nothing after it should use the
        // widget.
        if (m_account.isSignedIn() && m_next) m_next();
    });
    // Fills the labels, created empty, and needs all the widgets to exist.
    sync();
}

void WelcomeSignIn::sync() {
    const Texts t =
        texts({m_account.isSignedIn(), m_account.signingIn(), m_account.message(), m_account.email()},
              m_api.base().host());
    m_body->setText(t.body);
    m_message->setText(t.message);
    m_message->setVisible(!t.message.isEmpty());
    m_button->setText(t.button);
    m_button->update();
}

} // namespace pevrix
