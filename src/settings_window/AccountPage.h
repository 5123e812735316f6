#pragma once

#include <QWidget>

class QLabel;

namespace pevrix {

class Account;
class Card;
class PlainButton;
class SettingRow;
class SettingsModel;
class SoftButton;
class TextField;

// The Account page: the user's badge, name (editable) and e-mail, the connected logins, a link to
// the account on the service's site, and Sign out. The profile is refreshed each time it shows.
class AccountPage : public QWidget {
    Q_OBJECT
public:
    explicit AccountPage(SettingsModel &s, QWidget *parent = nullptr);

    // "google" → "Google", "github" → "Github": each word's first letter upper-case, the rest lower.
    static QString capitalized(const QString &provider);

    // The name editor.
    void openEditor();
    void cancelEditor();
    void save();
    bool editing() const { return m_editing; }
    QString error() const { return m_error; }

    void sync();

    // For tests.
    TextField *nameField() const { return m_field; }
    SettingRow *nameRow() const { return m_nameRow; }
    QString shownName() const;
    QString headerText() const;
    QList<SettingRow *> connectionRows() const;
    PlainButton *webLink() const { return m_webLink; }
    QString webLinkText() const;
    SoftButton *signOutButton() const { return m_signOut; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    SettingsModel &m_s;
    Account &m_account;
    bool m_editing = false;
    QString m_error;
    QLabel *m_header, *m_closedName, *m_email;
    SettingRow *m_nameRow;
    PlainButton *m_closed;
    QWidget *m_open;
    TextField *m_field;
    Card *m_connections;
    QList<SettingRow *> m_connectionRows;
    QList<std::pair<QString, QString>> m_shownConnections;
    bool m_connectionsBuilt = false;
    PlainButton *m_webLink;
    QLabel *m_webText;
    SoftButton *m_signOut;
};

} // namespace pevrix
