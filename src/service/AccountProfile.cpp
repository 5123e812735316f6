/*
 * Sends the signed-in account's profile, device and provider-key requests and turns the answers
 * into published state. Both refreshes start two requests at once and collect the answers in a
 * shared Pair; a settle lambda runs after each answer and decides what can be applied. They
 * compare the generation taken at the start with the current one, so answers for an ended session
 * publish no account data but still run done. Removing another device or a key, or storing a key
 * successfully, ends in a refresh, so the lists shown come from the service. New user details pass
 * through save(), which also rewrites session.json and the keyring entry.
 */
#include "Account.h"

#include "service/AccountJson.h"
#include "service/ISODate.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"

#include <QNetworkReply>
#include <QPointer>

namespace pevrix {

using namespace AccountJson;

namespace {

// Two requests started together whose answers are applied in a fixed order.
struct Pair {
    std::optional<PevrixAPI::Result> first, second;
    // A QPointer turns null when its reply is deleted, so the abort in refreshProviders() can't
    // touch a reply that is already gone.
    QPointer<QNetworkReply> firstReply, secondReply;
    // settle runs once per answer; this keeps the account answer from being applied again when the
    // sessions arrive after it.
    bool firstApplied = false;
    bool settled = false;
};

// An entry without a provider or email stays in the list with an empty string, but a single
// element that isn't an object empties the whole list, because objects() then returns nothing.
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
        // Without a last_used_at text the device stays in the list and lastUsed stays unset.
        if (const auto used = text(e, "last_used_at")) d.lastUsed = ISODate::parseWithFractions(*used);
        d.current = flag(e, "current");
        list.append(d);
    }
    return list;
}

} // namespace

// ---- profile, devices, provider keys ----

void Account::updateUser(const QJsonObject &user) {
    // save() needs a token and an expiry, so without either one nothing changes. Handing back the
    // held token leaves m_generation as it is, so requests still in flight, such as the sessions
    // half of refreshProfile(), keep counting as current.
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
        // Sessions that arrive before the account answer wait in the pair; the settle call for the
        // account answer then applies both.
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
        // Runs even if an answer failed or the session ended meanwhile, and it carries no result
        // to tell these apart.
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

// The published name comes from the user object in the answer, not from the text sent. On failure
// nothing is published here and done gets the error; on success onChange runs before done.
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
    // The result of the DELETE isn't looked at: the refreshed list shows whether the device is
    // gone, and done waits for that refresh.
    m_api.send(m_api.request(QStringLiteral("api/v1/account/sessions/") + *id, "DELETE"), this,
               [this, done](const PevrixAPI::Result &) { refreshProfile(done); });
}

void Account::deleteAccount(const QString &confirm, std::function<void(std::optional<APIError>)> done) {
    auto request = m_api.request(QStringLiteral("api/v1/account"), "DELETE");
    request.setJson({{"confirm", confirm}});
    m_api.send(request, this, [this, done](const PevrixAPI::Result &result) {
        // Clearing comes before done, so the callback already sees the signed-out state. A failed
        // deletion doesn't clear the session here.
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
            // Only successful keys wait for the models. If the keys failed, the pair settles at
            // once, even with the models still pending.
            if (!pair->second) return;
            error = pair->second->error;
        }
        // Must be set before the abort: a callback triggered by it then finds the pair settled and
        // returns, instead of finishing the refresh twice and lowering m_providerRefreshes twice.
        pair->settled = true;
        if (pair->secondReply) pair->secondReply->abort();
        // The second answer can be absent only when the keys failed; error is set then, and
        // finishProviders() doesn't read the empty object.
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

// An error for the current session sets the message and leaves the earlier providers and automatic
// models in place.
void Account::finishProviders(quint64 generation, const std::optional<APIError> &error,
                              const QJsonObject &keysAnswer, const QJsonObject &modelsAnswer) {
    const bool current = generation == m_generation; // else the session it was for has ended
    if (current && error) setMessage(error->description());
    if (current && !error) {
        const QJsonObject keys = objectMap(keysAnswer, "keys");
        const QList<QJsonObject> entries = objects(modelsAnswer, "providers");
        QList<Provider> built;
        // Starting from the placeholders fixes the result to openai, then gemini. Other providers
        // in the answers are ignored; one missing from the models answer stays unavailable with
        // empty model lists.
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
        // For example, if openai is available without defaults and gemini is available with both,
        // the automatic answer model becomes empty while the transcription model is gemini's.
        AppSettings(m_prefs).setAutoModel(
            firstAvailable != built.end() ? firstAvailable->defaultAnswer.value_or(QString()) : QString());
        const auto transcriber = std::find_if(
            built.begin(), built.end(), [](const Provider &p) { return p.available && p.defaultTranscribe; });
        AppSettings(m_prefs).setAutoTranscriptionModel(
            transcriber != built.end() ? *transcriber->defaultTranscribe : QString());
        if (onChange) onChange();
    }
    // Counts down for failed and outdated refreshes too, or loadingModels would stay true. With
    // two overlapping refreshes the count goes from 2 to 1, still loading, and then to 0, which
    // ends it.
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
        // done reports on the PUT alone: if this refresh fails, its error goes to the message and
        // done still gets nullopt.
        refreshProviders([done] {
            if (done) done(std::nullopt);
        });
    });
}

void Account::removeKey(const QString &provider, std::function<void()> done) {
    const auto id = PevrixAPI::segment(provider);
    // Without a usable path segment no DELETE is sent, but the refresh still runs, and done with
    // it.
    if (!id) return refreshProviders(done);
    m_api.send(m_api.request(QStringLiteral("api/v1/account/keys/") + *id, "DELETE"), this,
               [this, done](const PevrixAPI::Result &) { refreshProviders(done); });
}

} // namespace pevrix
