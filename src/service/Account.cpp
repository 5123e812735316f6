#include "Account.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include "platform/PreferencesStore.h"
#include "platform/Published.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "service/AccountJson.h"
#include "service/ISODate.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QWindow>
#include <utility>

namespace pevrix {

using namespace AccountJson;

namespace {

const QString kSecretAccount = QStringLiteral("token");
// Set while a signed-out token may still be in the keyring: the next start removes it first.
const QString kTokenLeftKey = QStringLiteral("tokenRemovalPending");
const QString kTokenLeft = QStringLiteral(
    "Signed out, but the keyring didn't remove your sign-in. Pevrix removes it at the next start.");

void removeToken(SecretStore &secrets, PreferencesStore &prefs, QObject *context,
                 std::function<void(bool removed)> done = {}) {
    prefs.setBool(kTokenLeftKey, true);
    secrets.remove(kSecretAccount, context, [&prefs, done](bool removed) {
        if (removed)
            prefs.remove(kTokenLeftKey);
        else
            Log::write(QStringLiteral(
                "the keyring did not remove the signed-out token; trying again at the next start"));
        if (done) done(removed);
    });
}

} // namespace

Account::Account(const Paths &paths, PreferencesStore &prefs, PevrixAPI &api, SecretStore &secrets,
                 UrlOpener &opener, QObject *parent)
    : QObject(parent)
    , m_paths(paths)
    , m_prefs(prefs)
    , m_api(api)
    , m_apiAlive(&api)
    , m_secrets(secrets)
    , m_opener(opener)
    , m_providers(placeholderProviders()) {
    m_fileWriter.setMaxThreadCount(1);
    connect(&m_api, &PevrixAPI::expired, this, &Account::sessionExpired);
    load();
}

Account::~Account() {
    // The client outlives its account; a token left in it would sign the next one's requests.
    if (m_isSignedIn && m_apiAlive) m_api.setToken(std::nullopt);
}

std::optional<QString> Account::token() const {
    return m_api.token();
}

void Account::setToken(const std::optional<QString> &token) {
    m_api.setToken(token);
}

QString Account::sessionFilePath() const {
    return m_paths.appFolder() + QStringLiteral("/session.json");
}

QList<Account::Provider> Account::placeholderProviders() {
    Provider openai, gemini;
    openai.id = QStringLiteral("openai");
    gemini.id = QStringLiteral("gemini");
    return {openai, gemini};
}

QString Account::randomURLSafe(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Account::challenge(const QString &verifier) {
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// ---- session ----

// A durable write waits for the disk, seconds on a slow one: the window never waits with it.
void Account::writeSessionFile(const QJsonObject &content) {
    // This write deals with an unreadable file; the ones after it find it gone.
    const bool setAside = std::exchange(m_sessionFileUnreadable, false);
    m_fileWriter.start([this, path = sessionFilePath(),
                        bytes = QJsonDocument(content).toJson(QJsonDocument::Compact), setAside,
                        before = beforeFileWork] {
        if (before) before();
        const AtomicFile::Result r = AtomicFile::write(
            path, bytes, {.access = AtomicFile::Access::Private, .setAsideExisting = setAside});
        if (!r) Log::write(QStringLiteral("session file not saved: ") + r.error);
        QMetaObject::invokeMethod(
            this,
            [this, r, setAside] {
                if (!r.setAside.isEmpty())
                    keptAside(r.setAside);
                else if (!r && setAside)
                    m_sessionFileUnreadable = true; // still in place: the next write moves it
            },
            Qt::QueuedConnection);
    });
}

void Account::removeSessionFile(const QString &when) {
    m_fileWriter.start([path = sessionFilePath(), when, before = beforeFileWork] {
        if (before) before();
        QFile session(path);
        if (session.exists() && !session.remove())
            Log::write(QStringLiteral("session file not removed ") + when + QStringLiteral(": ") +
                       session.errorString());
    });
}

void Account::waitForWrites() {
    m_fileWriter.waitForDone();
}

void Account::keptAside(const QString &path) {
    m_sessionFileUnreadable = false;
    m_setAside.moved(sessionFilePath(), path);
    m_setAside.tellNew();
}

QStringList Account::takeSetAside() {
    return m_setAside.take();
}

void Account::keepUnreadableSessionFile(bool keyringAnswered) {
    if (!m_sessionFileUnreadable) return; // a sign-in or sign-out came first and dealt with it
    if (m_isSignedIn || !keyringAnswered) {
        // The keyring kept the sign-in (or may, once it answers); the details the file held come
        // again with the next sign-in. Written so the next start reads the keyring too, and so the
        // damaged file goes aside.
        writeSessionFile(QJsonObject{{"email", m_email}, {"name", m_name}});
        return;
    }
    if (!m_setAside.moveAside(sessionFilePath()).isEmpty()) {
        m_sessionFileUnreadable = false;
        m_setAside.tellNew();
    }
}

void Account::load() {
    if (m_prefs.boolValue(kTokenLeftKey).value_or(false)) {
        // What the keyring holds belongs to a session that ended; it never signs anyone in.
        removeToken(m_secrets, m_prefs, this, [](bool removed) {
            if (removed)
                Log::write(QStringLiteral("removed the token left in the keyring at the last sign-out"));
        });
        return;
    }
    const QString path = sessionFilePath();
    if (!QFileInfo::exists(path)) return;
    // Only a regular file is read (a pipe would hang the launch); one we can't read is moved aside
    // once the keyring answered, never written over. The sign-in itself is the keyring's.
    const RegularFile::Content file = RegularFile::read(path);
    QJsonParseError parse{};
    const QJsonDocument doc = file.bytes ? QJsonDocument::fromJson(*file.bytes, &parse) : QJsonDocument();
    const bool unreadable = !doc.isObject();
    if (unreadable) {
        m_sessionFileUnreadable = true;
        const QString reason = !file.bytes                               ? file.error
                               : parse.error != QJsonParseError::NoError ? parse.errorString()
                                                                         : QStringLiteral("not an object");
        Log::write(QStringLiteral("session file unreadable (") + reason +
                   QStringLiteral("), the sign-in is read from the keyring alone: ") + path);
    }
    const QJsonObject content = doc.object();
    setLoadingSession(true);
    const quint64 generation = m_generation;
    m_secrets.read(
        kSecretAccount, this, [this, content, generation, unreadable](const SecretStore::Lookup &lookup) {
            // A sign-in or sign-out that came first wins; otherwise the session is
            // published before the end of loading, so whoever waits for it sees the
            // final state.
            const bool current = generation == m_generation;
            if (current) {
                std::optional<QString> stored;
                if (lookup.secret) stored = QString::fromUtf8(*lookup.secret);
                applyLoaded(content, stored);
                if (unreadable && !m_isSignedIn)
                    Log::write(lookup.answered ? QStringLiteral("signed out: the keyring holds no sign-in")
                                               : QStringLiteral("signed out: the keyring did not answer"));
            }
            setLoadingSession(false);
            if (current && unreadable) keepUnreadableSessionFile(lookup.answered);
        });
}

void Account::applyLoaded(const QJsonObject &content, const std::optional<QString> &storedToken) {
    const auto legacy = text(content, "token");
    const std::optional<QString> token = storedToken ? storedToken : legacy;
    if (!token) return;
    std::optional<QDateTime> expires;
    if (const auto e = text(content, "expires_at")) expires = ISODate::parseWithFractions(*e);
    if (expires && *expires < QDateTime::currentDateTimeUtc()) {
        removeSessionFile(QStringLiteral("once expired"));
        removeToken(m_secrets, m_prefs, this);
        return;
    }
    ++m_generation;
    setToken(token);
    setIsSignedIn(true);
    setEmail(text(content, "email").value_or(QString()));
    setName(text(content, "name").value_or(QString()));
    setExpiresAt(expires);
    if (!legacy) return;
    // A token in the file leaves it once the secret store holds one: the store's own, or the
    // file's after the store confirmed it kept it.
    const auto dropLegacy = [this, content, generation = m_generation] {
        if (generation != m_generation) return; // that session has ended; its file is gone
        QJsonObject without = content;
        without.remove(QStringLiteral("token"));
        // Logged; the file still holds the token, so the next start drops it again.
        writeSessionFile(without);
    };
    if (storedToken) return dropLegacy();
    m_secrets.write(kSecretAccount, token->toUtf8(), this,
                    [this, dropLegacy, generation = m_generation](bool stored) {
                        if (!stored) return;
                        // Signed out meanwhile: the token has no business in the keyring any more.
                        if (generation != m_generation && !m_isSignedIn)
                            return removeToken(m_secrets, m_prefs, this);
                        dropLegacy();
                    });
}

void Account::save(const QString &token, const QString &expires, const QJsonObject &user) {
    const QJsonObject content{{"expires_at", expires},
                              {"email", text(user, "email").value_or(QString())},
                              {"name", text(user, "name").value_or(QString())}};
    // Logged; a failure keeps the session for this run only.
    writeSessionFile(content);
    if (token != this->token()) ++m_generation;
    storeToken(token);
    setToken(token);
    setIsSignedIn(true);
    setEmail(content.value("email").toString());
    setName(content.value("name").toString());
    setExpiresAt(ISODate::parseWithFractions(expires));
}

void Account::storeToken(const QString &token) {
    m_secrets.write(kSecretAccount, token.toUtf8(), this, [this](bool stored) {
        // The new token took the old one's place.
        if (stored) m_prefs.remove(kTokenLeftKey);
        // Kept in memory only; the user hears it once, never with the token in a file.
        if (stored || m_toldNoKeyring || !m_isSignedIn) return;
        m_toldNoKeyring = true;
        setMessage(kNoKeyring);
    });
}

void Account::clear() {
    removeSessionFile(QStringLiteral("at sign-out"));
    ++m_generation;
    removeToken(m_secrets, m_prefs, this, [this, generation = m_generation](bool removed) {
        if (!removed && generation == m_generation) setMessage(kTokenLeft);
    });
    setToken(std::nullopt);
    setIsSignedIn(false);
    setEmail(QString());
    setName(QString());
    setExpiresAt(std::nullopt);
    setProviders(placeholderProviders());
    // The next account would otherwise see them until its own refresh succeeds.
    setDevices({});
    setConnections({});
    setHasPassword(false);
    if (onChange) onChange();
}

void Account::sessionExpired() {
    if (!m_isSignedIn) return;
    clear();
    setMessage(kExpired);
}

// ---- published setters ----

void Account::setEmail(const QString &v) {
    publish(*this, m_email, v, &Account::emailChanged);
}
void Account::setName(const QString &v) {
    publish(*this, m_name, v, &Account::nameChanged);
}
void Account::setExpiresAt(const std::optional<QDateTime> &v) {
    publish(*this, m_expiresAt, v, &Account::expiresAtChanged);
}
void Account::setSigningIn(bool v) {
    publish(*this, m_signingIn, v, &Account::signingInChanged);
}
void Account::setMessage(const QString &v) {
    publish(*this, m_message, v, &Account::messageChanged);
}
void Account::setProviders(const QList<Provider> &v) {
    publish(*this, m_providers, v, &Account::providersChanged);
}
void Account::setLoadingModels(bool v) {
    publish(*this, m_loadingModels, v, &Account::loadingModelsChanged);
}
void Account::setDevices(const QList<Device> &v) {
    publish(*this, m_devices, v, &Account::devicesChanged);
}
void Account::setConnections(const QList<Connection> &v) {
    publish(*this, m_connections, v, &Account::connectionsChanged);
}
void Account::setHasPassword(bool v) {
    publish(*this, m_hasPassword, v, &Account::hasPasswordChanged);
}
void Account::setIsSignedIn(bool v) {
    publish(*this, m_isSignedIn, v, &Account::isSignedInChanged);
}
void Account::setLoadingSession(bool v) {
    publish(*this, m_loadingSession, v, &Account::loadingSessionChanged);
}

} // namespace pevrix
