#pragma once

#include "onboarding/SignInTexts.h"

#include <QWidget>

class QLabel;

namespace pevrix {

class Account;
class PevrixAPI;
class PlainButton;
class UrlOpener;

// The sign-in window's whole content: a title, the button that opens the browser (also Return),
// the account's error, Cancel while a sign-in is pending, and links to the terms and privacy pages.
class SignInView : public QWidget {
    Q_OBJECT
public:
    SignInView(Account &account, PevrixAPI &api, UrlOpener &opener, QWidget *parent = nullptr);

    struct Texts {
        QString title, subtitle, button;
        QString error; // empty: none shown
        bool cancel = false;
        bool operator==(const Texts &) const = default;
    };
    static Texts texts(const SignInState &state, const QString &host);
    // The footer's rich text, its two addresses escaped.
    static QString footer(const QString &terms, const QString &privacy);

    static constexpr int minimumWidth = 720, minimumHeight = 560;
    static constexpr int defaultWidth = 850, defaultHeight = 705;

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *footerLabel() const { return m_footer; }
    PlainButton *primaryButton() const { return m_primary; }
    PlainButton *cancelButton() const { return m_cancel; }

protected:
    void paintEvent(QPaintEvent *) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void sync();

    Account &m_account;
    PevrixAPI &m_api;
    QLabel *m_title, *m_subtitle, *m_error, *m_footer;
    QString m_linkProblem; // the last footer link that didn't open
    PlainButton *m_primary, *m_cancel;
};

} // namespace pevrix
