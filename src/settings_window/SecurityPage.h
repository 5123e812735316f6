#pragma once

#include "service/Account.h"

#include <QDateTime>
#include <QWidget>
#include <map>

namespace pevrix {

class Card;
class Modals;
class SettingRow;
class SettingsModel;
class SoftButton;
class TextLink;

// The Security page: how the user signs in, the devices signed in during the last week with a
// way to sign each out, and the deletion of the account behind a typed confirmation.
class SecurityPage : public QWidget {
    Q_OBJECT
public:
    SecurityPage(SettingsModel &s, Modals &modals, QWidget *parent = nullptr);

    // "Pevrix for <system>" (or "Pevrix desktop app") for a desktop client, else "<browser> on <system>".
    static QString label(const Account::Device &device);
    // "now", "5 minutes ago", "yesterday", "in …" never: a time ahead of `now` reads "now".
    static QString relative(const QDateTime &when, const QDateTime &now);
    static QString subtitle(const Account::Device &device, const QDateTime &now);
    // The sign-in row's title and subtitle.
    static std::pair<QString, QString> signIn(const QList<Account::Connection> &connections, bool hasPassword,
                                              const QString &host);

    void confirmDelete();
    void sync();

    // For tests.
    SettingRow *signInRow() const { return m_signInRow; }
    QList<SettingRow *> deviceRows() const;
    SoftButton *signOutButton(const QString &deviceID) const;
    TextLink *refreshButton() const { return m_refresh; }
    SoftButton *deleteButton() const { return m_delete; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct DeviceRow {
        SettingRow *row;
        SoftButton *signOut; // none for this device
    };
    SettingsModel &m_s;
    Account &m_account;
    Modals &m_modals;
    SettingRow *m_signInRow;
    TextLink *m_refresh;
    SoftButton *m_delete;
    Card *m_devices;
    QStringList m_deviceIDs;
    std::map<QString, DeviceRow> m_rows;
    SettingRow *m_loading = nullptr;
    bool m_built = false;
};

} // namespace pevrix
