#pragma once

#include "service/APIError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace pevrix {

class PreferencesStore;

// The client every call to the service goes through: its base address, one request shape, the
// bearer token of the signed-in session, the JSON send and the mapping of failures to APIError.
// The program builds one and passes it to the account, the chat client and the
// transcription upload; each test builds its own. It lives on the GUI thread, and so do the
// requests it runs; token(), request() and error() may be called from any thread.
class PevrixAPI : public QObject {
    Q_OBJECT
public:
    // Idle time allowed while waiting for data.
    struct Timeouts {
        std::chrono::milliseconds standard{30000};
        std::chrono::milliseconds chat{120000};
        std::chrono::milliseconds transcription{60000};
    };

    struct Request {
        QNetworkRequest http;
        QByteArray method = "GET";
        QByteArray body;
        std::chrono::milliseconds timeout{30000};

        // A compact JSON body with "Content-Type: application/json".
        void setJson(const QJsonObject &object);
    };

    enum class Bearer { WhenSignedIn, Never };

    // The outcome of send(): the answer's JSON object, or the error.
    struct Result {
        QJsonObject json;
        std::optional<APIError> error;
        bool ok() const { return !error; }
    };

    // Codes of failures that never reached an answer. A cancel is silent by convention; a time-out
    // and a network failure carry their own text.
    static inline const QString kTimedOut = QStringLiteral("timed_out");
    static inline const QString kCancelled = QStringLiteral("cancelled");
    static inline const QString kNetwork = QStringLiteral("network");

    explicit PevrixAPI(PreferencesStore &prefs, QObject *parent = nullptr);
    PevrixAPI(PreferencesStore &prefs, Timeouts timeouts, QObject *parent = nullptr);
    ~PevrixAPI() override;

    PreferencesStore &preferences() const { return m_prefs; }
    Timeouts timeouts() const;
    void setTimeouts(const Timeouts &timeouts);
    // The client's own network manager, made on first use (GUI thread only).
    QNetworkAccessManager &network();

    // The service's own address, used unless "apiBase" names an acceptable one.
    static QUrl builtInBase();
    // The host named in the client-made error texts.
    static QString serviceHost();
    // The base chosen for a configured text: only https with a host, or http on a loopback host,
    // since anything else would carry the token, screenshots and audio in the clear.
    static QUrl baseFrom(const std::optional<QString> &configured);
    // "apiBase" when it is acceptable, else the built-in base. Read on every call.
    QUrl base() const;

    // An id from the service as one percent-encoded path segment; none for an id that cannot be
    // one ("", "." and ".." would address the collection or its parent).
    static std::optional<QString> segment(const QString &id);
    // The base address with `path` appended; slashes in `path` add components. `path` is taken as
    // already encoded, so ids must go through segment().
    QUrl url(const QString &path) const;

    // The bearer token of the signed-in session; none when signed out. The account is its one
    // writer; any thread may read it.
    std::optional<QString> token() const;
    void setToken(const std::optional<QString> &token);

    // The request of every service call: address, method, the standard time-out and, when signed
    // in, the bearer token.
    Request request(const QString &path, const QByteArray &method = "GET",
                    Bearer bearer = Bearer::WhenSignedIn) const;

    // Starts `request` once (no retries) under its own idle time-out; the caller owns the reply.
    // A request that carries the token or a body never follows a redirect to another origin.
    // Callers that read the answer themselves (chat, transcription) start here.
    QNetworkReply *start(const Request &request);
    // For a finished reply of start(): the failure that kept it from giving an answer (time-out,
    // cancel, network), or none when an HTTP answer arrived.
    static std::optional<APIError> transportError(QNetworkReply *reply);
    // The answer's HTTP status, 0 when it has none.
    static int status(QNetworkReply *reply);

    // Sends `request` and calls `done` on the GUI thread with `context` alive (never when it is
    // gone). 2xx gives the body's JSON object (an empty one for any other body); any other status
    // fails with error(from:status:). The reply may be aborted by the caller, which ends in a cancel.
    QNetworkReply *send(const Request &request, QObject *context, std::function<void(const Result &)> done);

    // Maps a failed answer to an APIError. Status 401 also queues the session-expired reaction
    // (expired()) on the GUI thread; a caller that reports the error through deliver() is heard
    // after that reaction has run.
    APIError error(const QByteArray &body, int status);
    // The same mapping alone, for an answer to a request that carried no session.
    static APIError describe(const QByteArray &body, int status);
    // Runs `call` on the GUI thread while `context` lives, behind every reaction queued so far.
    static void deliver(QObject *context, std::function<void()> call);

    static APIError badResponse(); // "bad_response"
    static APIError noResponse();  // "no_response"
    static APIError signedOut();   // "signed_out"

signals:
    // The service answered 401: the account ends a session it holds.
    void expired();

private:
    PreferencesStore &m_prefs;
    mutable QMutex m_lock; // the token and the time-outs, read from any thread
    Timeouts m_timeouts;
    std::optional<QString> m_token;
    QPointer<QNetworkAccessManager> m_network;
};

} // namespace pevrix
