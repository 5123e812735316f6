#include "Account.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include "platform/PreferencesStore.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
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

namespace pevrix {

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

// Strict readers of answers: a member of the wrong type is missing, and a list or map with one
// element of the wrong type is missing as a whole.
std::optional<QString> text(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
bool flag(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}
std::optional<QJsonObject> object(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}
QList<QJsonObject> objects(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) return {};
    QList<QJsonObject> list;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isObject()) return {};
        list.append(e.toObject());
    }
    return list;
}
QStringList texts(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) return {};
    QStringList list;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString()) return {};
        list.append(e.toString());
    }
    return list;
}
// An object whose every value is an object, else empty.
QJsonObject objectMap(const QJsonObject &o, const char *key) {
    const auto map = object(o, key);
    if (!map) return {};
    for (const QJsonValue &e : *map)
        if (!e.isObject()) return {};
    return *map;
}

// session.json, written atomically and owner-only, also when it replaces an older file.

// Two requests started together whose answers are applied in a fixed order.
struct Pair {
    std::optional<PevrixAPI::Result> first, second;
    QPointer<QNetworkReply> firstReply, secondReply;
    bool firstApplied = false;
    bool settled = false;
};

QList<Account::Connection> connectionsFrom(const QJsonObject &answer) {
    QList<Account::Connection> list;
    for (const QJsonObject &e : objects(answer, "connected"))
        list.append({text(e, "provider").value_or(QString()), text(e, "email").value_or(QString())});
    return list;
}

QList<Account::Device> devicesFrom(const QJsonObject &answer) {
    QList<Account::Device> list;
    for (const QJsonObject &e : objects(answer, "sessions")) {
        Account::Device d;
        d.id = text(e, "id").value_or(QString());
        d.client = text(e, "client").value_or(QString());
        d.userAgent = text(e, "user_agent").value_or(QString());
        d.ip = text(e, "ip").value_or(QString());
        if (const auto used = text(e, "last_used_at")) d.lastUsed = ISODate::parseWithFractions(*used);
        d.current = flag(e, "current");
        list.append(d);
    }
    return list;
}

} // namespace

Account &Account::shared() {
    static QPointer<Account> account;
    if (!account)
        account = new Account(Paths::fromEnvironment(), PreferencesStore::standard(), PevrixAPI::shared(),
                              SecretStore::system(), UrlOpener::system(), QCoreApplication::instance());
    return *account;
}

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

bool Account::writeSessionFile(const QJsonObject &content) {
    const AtomicFile::Result r = AtomicFile::write(
        sessionFilePath(), QJsonDocument(content).toJson(QJsonDocument::Compact),
        {.access = AtomicFile::Access::Private, .setAsideExisting = m_sessionFileUnreadable});
    if (!r) {
        Log::write(QStringLiteral("session file not saved: ") + r.error);
        return false;
    }
    m_sessionFileUnreadable = false;
    return true;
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
    // Only a regular file is read (a pipe would hang the launch); one we can't read is kept aside
    // at the next write rather than written over.
    QJsonDocument doc;
    if (const auto bytes = RegularFile::read(path).bytes) doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject()) {
        m_sessionFileUnreadable = true;
        Log::write(QStringLiteral("session file unreadable: ") + path);
        return;
    }
    const QJsonObject content = doc.object();
    setLoadingSession(true);
    const quint64 generation = m_generation;
    m_secrets.read(kSecretAccount, this, [this, content, generation](const SecretStore::Lookup &lookup) {
        // A sign-in or sign-out that came first wins; otherwise the session is published before
        // the end of loading, so whoever waits for it sees the final state.
        if (generation == m_generation) {
            std::optional<QString> stored;
            if (lookup.secret) stored = QString::fromUtf8(*lookup.secret);
            applyLoaded(content, stored);
        }
        setLoadingSession(false);
    });
}

void Account::applyLoaded(const QJsonObject &content, const std::optional<QString> &storedToken) {
    const auto legacy = text(content, "token");
    const std::optional<QString> token = storedToken ? storedToken : legacy;
    if (!token) return;
    std::optional<QDateTime> expires;
    if (const auto e = text(content, "expires_at")) expires = ISODate::parseWithFractions(*e);
    if (expires && *expires < QDateTime::currentDateTimeUtc()) {
        QFile::remove(sessionFilePath());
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
        (void)writeSessionFile(without);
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
    (void)writeSessionFile(content);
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
    QFile session(sessionFilePath());
    if (session.exists() && !session.remove())
        Log::write(QStringLiteral("session file not removed at sign-out: ") + session.errorString());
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

// ---- browser sign-in ----

void Account::beginSignIn() {
    const QString state = randomURLSafe(24);
    const QString verifier = randomURLSafe(48);
    m_pendingState = state;
    m_pendingVerifier = verifier;
    setSigningIn(true);
    setMessage(QStringLiteral("Finish signing in in your browser…"));
    QUrl page = m_api.url(QStringLiteral("desktop"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("challenge"), challenge(verifier));
    page.setQuery(query);
    if (m_opener.open(page)) return;
    // Nothing will come back from a browser that never opened.
    m_pendingState.reset();
    m_pendingVerifier.reset();
    setSigningIn(false);
    setMessage(kNoBrowser);
}

void Account::handle(const QUrl &url) {
    if (url.scheme() != QLatin1String("pevrix")) return;
    if (url.host() == QLatin1String("signin")) {
        if (!m_isSignedIn) beginSignIn();
        return;
    }
    if (url.host() != QLatin1String("auth")) return;
    const QUrlQuery query(url);
    const auto first = [&query](const QString &name) -> std::optional<QString> {
        const QStringList values = query.allQueryItemValues(name, QUrl::FullyDecoded);
        return values.isEmpty() ? std::nullopt : std::optional<QString>(values.first());
    };
    const auto code = first(QStringLiteral("code"));
    const auto state = first(QStringLiteral("state"));
    if (code && state && m_pendingState && *m_pendingState == *state && m_pendingVerifier) {
        const QString verifier = *m_pendingVerifier;
        m_pendingState.reset();
        m_pendingVerifier.reset();
        exchange(*code, verifier);
        return;
    }
    failSignIn(kMismatch);
}

void Account::failSignIn(const QString &text) {
    setMessage(text);
    setSigningIn(false);
}

void Account::cancelSignIn() {
    m_pendingState.reset();
    m_pendingVerifier.reset();
    setSigningIn(false);
    setMessage(QString());
}

void Account::exchange(const QString &code, const QString &verifier) {
    auto request = m_api.request(QStringLiteral("api/v1/desktop/token"), "POST", PevrixAPI::Bearer::Never);
    request.setJson({{"code", code}, {"code_verifier", verifier}});
    m_api.send(request, this, [this](const PevrixAPI::Result &result) {
        if (!result.ok()) return failSignIn(result.error->description());
        const auto token = text(result.json, "token");
        const auto expires = text(result.json, "expires_at");
        if (!token || !expires) return failSignIn(PevrixAPI::badResponse().description());
        save(*token, *expires, object(result.json, "user").value_or(QJsonObject()));
        setMessage(QString());
        setSigningIn(false);
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible()) continue;
            window->raise();
            window->requestActivate();
        }
        if (onChange) onChange();
        refreshProviders();
    });
}

void Account::signOut() {
    // Built while the token is still held, so it carries it; nobody waits for the answer.
    QNetworkReply *reply = m_api.start(m_api.request(QStringLiteral("api/v1/auth/logout"), "POST"));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    clear();
}

// ---- profile, devices, provider keys ----

void Account::updateUser(const QJsonObject &user) {
    const auto held = token();
    if (!held || !m_expiresAt) return;
    save(*held, ISODate::withFractions(*m_expiresAt), user);
}

void Account::refreshProfile(std::function<void()> done) {
    if (!m_isSignedIn) {
        if (done) done();
        return;
    }
    auto pair = std::make_shared<Pair>();
    const quint64 generation = m_generation;
    // The account answer is applied first, the sessions after it; a failed part changes nothing.
    auto settle = [this, pair, generation, done] {
        if (pair->settled || !pair->first) return;
        const bool current = generation == m_generation; // else the session it was for has ended
        if (!pair->firstApplied) {
            pair->firstApplied = true;
            if (current && pair->first->ok()) {
                const QJsonObject &json = pair->first->json;
                if (const auto user = object(json, "user")) updateUser(*user);
                setHasPassword(flag(json, "has_password"));
                setConnections(connectionsFrom(json));
            }
        }
        if (!pair->second) return;
        pair->settled = true;
        if (current && pair->second->ok()) setDevices(devicesFrom(pair->second->json));
        if (done) done();
    };
    m_api.send(m_api.request(QStringLiteral("api/v1/account")), this,
               [pair, settle](const PevrixAPI::Result &r) {
                   pair->first = r;
                   settle();
               });
    m_api.send(m_api.request(QStringLiteral("api/v1/account/sessions")), this,
               [pair, settle](const PevrixAPI::Result &r) {
                   pair->second = r;
                   settle();
               });
}

void Account::rename(const QString &name, std::function<void(std::optional<APIError>)> done) {
    auto request = m_api.request(QStringLiteral("api/v1/account"), "PATCH");
    request.setJson({{"name", name}});
    m_api.send(request, this, [this, done](const PevrixAPI::Result &result) {
        if (result.ok()) {
            if (const auto user = object(result.json, "user")) updateUser(*user);
            if (onChange) onChange();
        }
        if (done) done(result.error);
    });
}

void Account::signOutDevice(const Device &device, std::function<void()> done) {
    if (device.current) {
        signOut();
        if (done) done();
        return;
    }
    const auto id = PevrixAPI::segment(device.id);
    if (!id) return refreshProfile(done); // an id that is no path segment names no device
    m_api.send(m_api.request(QStringLiteral("api/v1/account/sessions/") + *id, "DELETE"), this,
               [this, done](const PevrixAPI::Result &) { refreshProfile(done); });
}

void Account::deleteAccount(const QString &confirm, std::function<void(std::optional<APIError>)> done) {
    auto request = m_api.request(QStringLiteral("api/v1/account"), "DELETE");
    request.setJson({{"confirm", confirm}});
    m_api.send(request, this, [this, done](const PevrixAPI::Result &result) {
        if (result.ok()) clear();
        if (done) done(result.error);
    });
}

void Account::refreshProviders(std::function<void()> done) {
    if (!m_isSignedIn) {
        if (done) done();
        return;
    }
    ++m_providerRefreshes;
    setLoadingModels(true);
    auto pair = std::make_shared<Pair>();
    const quint64 generation = m_generation;
    // Keys decide first: their failure is the one shown even when the models failed too.
    auto settle = [this, pair, generation, done] {
        if (pair->settled || !pair->first) return;
        std::optional<APIError> error = pair->first->error;
        if (!error) {
            if (!pair->second) return;
            error = pair->second->error;
        }
        pair->settled = true;
        if (pair->secondReply) pair->secondReply->abort();
        finishProviders(generation, error, pair->first->json,
                        pair->second ? pair->second->json : QJsonObject());
        if (done) done();
    };
    pair->firstReply = m_api.send(m_api.request(QStringLiteral("api/v1/account/keys")), this,
                                  [pair, settle](const PevrixAPI::Result &r) {
                                      pair->first = r;
                                      settle();
                                  });
    pair->secondReply = m_api.send(m_api.request(QStringLiteral("api/v1/ai/models")), this,
                                   [pair, settle](const PevrixAPI::Result &r) {
                                       pair->second = r;
                                       settle();
                                   });
}

void Account::finishProviders(quint64 generation, const std::optional<APIError> &error,
                              const QJsonObject &keysAnswer, const QJsonObject &modelsAnswer) {
    const bool current = generation == m_generation; // else the session it was for has ended
    if (current && error) setMessage(error->description());
    if (current && !error) {
        const QJsonObject keys = objectMap(keysAnswer, "keys");
        const QList<QJsonObject> entries = objects(modelsAnswer, "providers");
        QList<Provider> built;
        for (Provider p : placeholderProviders()) {
            const QJsonObject key = keys.value(p.id).toObject();
            if (flag(key, "configured")) p.keyLast4 = text(key, "last4");
            const auto entry = std::find_if(entries.begin(), entries.end(), [&p](const QJsonObject &e) {
                return text(e, "provider") == p.id;
            });
            if (entry != entries.end() && flag(*entry, "available")) {
                p.available = true;
                p.answerModels = texts(*entry, "answer");
                p.transcribeModels = texts(*entry, "transcribe");
                p.defaultAnswer = text(*entry, "default_answer");
                p.defaultTranscribe = text(*entry, "default_transcribe");
            }
            built.append(p);
        }
        setProviders(built);
        // The first available provider decides the answer model, even without a default; the
        // transcription model comes from the first available provider that has one.
        const auto firstAvailable =
            std::find_if(built.begin(), built.end(), [](const Provider &p) { return p.available; });
        AppSettings(m_prefs).setAutoModel(
            firstAvailable != built.end() ? firstAvailable->defaultAnswer.value_or(QString()) : QString());
        const auto transcriber = std::find_if(
            built.begin(), built.end(), [](const Provider &p) { return p.available && p.defaultTranscribe; });
        AppSettings(m_prefs).setAutoTranscriptionModel(
            transcriber != built.end() ? *transcriber->defaultTranscribe : QString());
        if (onChange) onChange();
    }
    --m_providerRefreshes;
    setLoadingModels(m_providerRefreshes > 0);
}

void Account::saveKey(const QString &provider, const QString &key,
                      std::function<void(std::optional<QString>)> done) {
    const auto id = PevrixAPI::segment(provider);
    if (!id) {
        if (done) done(QStringLiteral("Unknown provider."));
        return;
    }
    auto request = m_api.request(QStringLiteral("api/v1/account/keys/") + *id, "PUT");
    request.setJson({{"api_key", key.trimmed()}});
    m_api.send(request, this, [this, done](const PevrixAPI::Result &result) {
        if (!result.ok()) {
            if (done) done(result.error->description());
            return;
        }
        refreshProviders([done] {
            if (done) done(std::nullopt);
        });
    });
}

void Account::removeKey(const QString &provider, std::function<void()> done) {
    const auto id = PevrixAPI::segment(provider);
    if (!id) return refreshProviders(done);
    m_api.send(m_api.request(QStringLiteral("api/v1/account/keys/") + *id, "DELETE"), this,
               [this, done](const PevrixAPI::Result &) { refreshProviders(done); });
}

// ---- published setters: emit only on a real change, then changed() ----

namespace {
template <typename T, typename V> bool assign(T &member, const V &value) {
    if (member == value) return false;
    member = value;
    return true;
}
} // namespace

void Account::setEmail(const QString &v) {
    if (!assign(m_email, v)) return;
    emit emailChanged();
    emit changed();
}
void Account::setName(const QString &v) {
    if (!assign(m_name, v)) return;
    emit nameChanged();
    emit changed();
}
void Account::setExpiresAt(const std::optional<QDateTime> &v) {
    if (!assign(m_expiresAt, v)) return;
    emit expiresAtChanged();
    emit changed();
}
void Account::setSigningIn(bool v) {
    if (!assign(m_signingIn, v)) return;
    emit signingInChanged();
    emit changed();
}
void Account::setMessage(const QString &v) {
    if (!assign(m_message, v)) return;
    emit messageChanged();
    emit changed();
}
void Account::setProviders(const QList<Provider> &v) {
    if (!assign(m_providers, v)) return;
    emit providersChanged();
    emit changed();
}
void Account::setLoadingModels(bool v) {
    if (!assign(m_loadingModels, v)) return;
    emit loadingModelsChanged();
    emit changed();
}
void Account::setDevices(const QList<Device> &v) {
    if (!assign(m_devices, v)) return;
    emit devicesChanged();
    emit changed();
}
void Account::setConnections(const QList<Connection> &v) {
    if (!assign(m_connections, v)) return;
    emit connectionsChanged();
    emit changed();
}
void Account::setHasPassword(bool v) {
    if (!assign(m_hasPassword, v)) return;
    emit hasPasswordChanged();
    emit changed();
}
void Account::setIsSignedIn(bool v) {
    if (!assign(m_isSignedIn, v)) return;
    emit isSignedInChanged();
    emit changed();
}
void Account::setLoadingSession(bool v) {
    if (!assign(m_loadingSession, v)) return;
    emit loadingSessionChanged();
    emit changed();
}

} // namespace pevrix
