#pragma once

#include "platform/Paths.h"
#include "platform/SetAsideFiles.h"
#include "service/APIError.h"
#include "store/Log.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <functional>
#include <optional>

namespace pevrix {

class PevrixAPI;
class PreferencesStore;
class SecretStore;
class UrlOpener;

// The one signed-in account: browser sign-in through the pevrix:// link, the session kept
// across launches (token in the secret store, the rest in session.json in the app folder), the
// profile, devices, provider keys and model lists. All of its state lives on the GUI thread; the
// token it holds is handed to the service client, which the other threads read it from.
class Account : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QDateTime expiresAt READ expiresAtOrNull NOTIFY expiresAtChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QList<pevrix::Account::Provider> providers READ providers NOTIFY providersChanged)
    Q_PROPERTY(bool loadingModels READ loadingModels NOTIFY loadingModelsChanged)
    Q_PROPERTY(QList<pevrix::Account::Device> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(QList<pevrix::Account::Connection> connections READ connections NOTIFY connectionsChanged)
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool loadingSession READ loadingSession NOTIFY loadingSessionChanged)

public:
    struct Provider {
        QString id;
        std::optional<QString> keyLast4;
        bool available = false;
        QStringList answerModels;
        QStringList transcribeModels;
        std::optional<QString> defaultAnswer;
        std::optional<QString> defaultTranscribe;
        bool operator==(const Provider &) const = default;
    };
    struct Device {
        QString id;
        QString client;
        QString userAgent;
        QString ip;
        std::optional<QDateTime> lastUsed;
        bool current = false;
        bool operator==(const Device &) const = default;
    };
    struct Connection {
        QString provider;
        QString email;
        bool operator==(const Connection &) const = default;
    };

    // Loads the saved session at once (the token lookup answers later: see loadingSession()).
    // A 401 answer to any request of `api` ends the session.
    Account(const Paths &paths, PreferencesStore &prefs, PevrixAPI &api, SecretStore &secrets,
            UrlOpener &opener, QObject *parent = nullptr);
    ~Account() override;

    // The bearer token; none when signed out. Safe from any thread.
    std::optional<QString> token() const;

    QString email() const { return m_email; }
    QString name() const { return m_name; }
    std::optional<QDateTime> expiresAt() const { return m_expiresAt; }
    bool signingIn() const { return m_signingIn; }
    QString message() const { return m_message; }
    QList<Provider> providers() const { return m_providers; }
    bool loadingModels() const { return m_loadingModels; }
    QList<Device> devices() const { return m_devices; }
    QList<Connection> connections() const { return m_connections; }
    bool hasPassword() const { return m_hasPassword; }
    bool isSignedIn() const { return m_isSignedIn; }
    // True at start-up until the secret store answered the session's token lookup.
    bool loadingSession() const { return m_loadingSession; }

    void beginSignIn();
    void handle(const QUrl &url);
    void cancelSignIn();
    void signOut();
    void clear();

    // Each finishes on the GUI thread; `done` (when given) runs after every published change.
    void refreshProfile(std::function<void()> done = {});
    void rename(const QString &name, std::function<void(std::optional<APIError>)> done = {});
    void signOutDevice(const Device &device, std::function<void()> done = {});
    void deleteAccount(const QString &confirm, std::function<void(std::optional<APIError>)> done = {});
    void refreshProviders(std::function<void()> done = {});
    void saveKey(const QString &provider, const QString &key,
                 std::function<void(std::optional<QString>)> done = {});
    void removeKey(const QString &provider, std::function<void()> done = {});

    // Called after a sign-in completes, after the session is cleared, after a successful provider
    // refresh and after a rename.
    std::function<void()> onChange;

    static QString randomURLSafe(int bytes);
    // The S256 challenge of a sign-in verifier.
    static QString challenge(const QString &verifier);
    static QList<Provider> placeholderProviders();
    // session.json in the app folder (the folder is made when missing).
    QString sessionFilePath() const;
    // Returns once every write and removal of session.json asked for has landed or failed (the
    // program is ending). They run off the GUI thread, one at a time, in the order asked.
    void waitForWrites();
    // Called on the writer's thread before each write or removal of session.json; tests hold the
    // disk there.
    std::function<void()> beforeFileWork;
    // Where session.json went when it could not be read and was moved aside since the last call.
    QStringList takeSetAside();

    static inline const QString kMismatch =
        QStringLiteral("That sign-in link didn't come from this app. Click Sign in to try again.");
    static inline const QString kExpired = QStringLiteral("Your session expired. Sign in again.");
    static inline const QString kNoBrowser =
        QStringLiteral("Couldn't open your browser to sign in. Set a default web browser and try again.");
    static inline const QString kNoKeyring =
        QStringLiteral("No keyring answered, so Pevrix keeps your sign-in for this run only: you'll have "
                       "to sign in again next time.");

signals:
    void emailChanged();
    void nameChanged();
    void expiresAtChanged();
    void signingInChanged();
    void messageChanged();
    void providersChanged();
    void loadingModelsChanged();
    void devicesChanged();
    void connectionsChanged();
    void hasPasswordChanged();
    void isSignedInChanged();
    void loadingSessionChanged();
    void changed();
    // An unreadable session.json was moved aside (takeSetAside() says where); the sign-in state
    // the keyring gave is published by then.
    void setAsideFound();

private:
    QDateTime expiresAtOrNull() const { return m_expiresAt.value_or(QDateTime()); }
    void load();
    // Writes session.json off the GUI thread; a failure is logged, and the session is kept for this
    // run only.
    void writeSessionFile(const QJsonObject &content);
    void removeSessionFile(const QString &when);
    void keptAside(const QString &path);
    void keepUnreadableSessionFile(bool keyringAnswered);
    void applyLoaded(const QJsonObject &file, const std::optional<QString> &storedToken);
    void save(const QString &token, const QString &expires, const QJsonObject &user);
    void updateUser(const QJsonObject &user);
    void exchange(const QString &code, const QString &verifier);
    void storeToken(const QString &token);
    void failSignIn(const QString &text);
    void finishProviders(quint64 generation, const std::optional<APIError> &error, const QJsonObject &keys,
                         const QJsonObject &models);
    void setToken(const std::optional<QString> &token);
    // The reaction to a 401 answer: ends a held session.
    void sessionExpired();

    void setEmail(const QString &v);
    void setName(const QString &v);
    void setExpiresAt(const std::optional<QDateTime> &v);
    void setSigningIn(bool v);
    void setMessage(const QString &v);
    void setProviders(const QList<Provider> &v);
    void setLoadingModels(bool v);
    void setDevices(const QList<Device> &v);
    void setConnections(const QList<Connection> &v);
    void setHasPassword(bool v);
    void setIsSignedIn(bool v);
    void setLoadingSession(bool v);

    const Paths m_paths;
    PreferencesStore &m_prefs;
    PevrixAPI &m_api;
    // The program's client and account both belong to the application, which deletes the
    // client first.
    QPointer<PevrixAPI> m_apiAlive;
    SecretStore &m_secrets;
    UrlOpener &m_opener;

    QString m_email, m_name, m_message;
    std::optional<QDateTime> m_expiresAt;
    bool m_signingIn = false, m_loadingModels = false, m_hasPassword = false, m_isSignedIn = false;
    bool m_loadingSession = false;
    QList<Provider> m_providers;
    QList<Device> m_devices;
    QList<Connection> m_connections;

    std::optional<QString> m_pendingState, m_pendingVerifier;
    // Bumped whenever the session starts or ends, so answers for an older one are dropped.
    quint64 m_generation = 0;
    int m_providerRefreshes = 0;
    bool m_toldNoKeyring = false;
    bool m_sessionFileUnreadable = false; // kept aside, never written over
    SetAsideFiles m_setAside{QStringLiteral("session file"), [](const QString &line) { Log::write(line); },
                             [this] { emit setAsideFound(); }};
    // session.json's writes and removals, one at a time; last, so it goes first, once they are done.
    QThreadPool m_fileWriter;
};

} // namespace pevrix
