#pragma once

#include <QObject>
#include <QString>

namespace pevrix {

class Account;
class ModeStore;
class Notifier;
class PreferencesStore;
class SessionStore;

// Tells the user, once per file, by a desktop notification, that a file of theirs could not be read
// and where it was kept: the preferences and session.json (moved aside), modes.json (hidden in place
// for this run) and saved sessions (moved aside). Each store logs its own files; the preferences sit
// below the log, so their line is written here. Without a notification service the log holds it all.
class DamagedFileNotices : public QObject {
    Q_OBJECT
public:
    struct Services {
        Notifier &notifier;
        PreferencesStore &prefs;
        ModeStore &modes;
        Account &account;
        SessionStore &sessions;
    };
    // Moves unreadable preferences aside now, tells what the stores found while they were built, and
    // then what they find later.
    explicit DamagedFileNotices(Services services, QObject *parent = nullptr);

    static QString sessionsText(qsizetype count, const QString &folder);
    static QString preferencesText(const QString &folder, bool moved);
    static QString modesText(const QString &folder);
    static QString signInText(const QString &folder, bool signedIn);

private:
    void takePreferences();
    void takeSignIn();
    void takeSessions();
    void tell(const QString &identifier, const QString &body);

    Services m_services;
    int m_told = 0;
};

} // namespace pevrix
