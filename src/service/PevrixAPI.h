#pragma once

#include "service/APIError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// Every call to the service goes through here: its base address, one request shape, the JSON
// send and the mapping of failures to APIError. Requests run on the GUI thread's network
// manager and finish asynchronously.
namespace pevrix::PevrixAPI {

// Idle time allowed while waiting for data. Tests shorten them; nothing else changes them.
struct Timeouts {
    std::chrono::milliseconds standard{30000};
    std::chrono::milliseconds chat{120000};
    std::chrono::milliseconds transcription{60000};
};
Timeouts &timeouts();

// The service's own address, used unless "apiBase" names an acceptable one.
QUrl builtInBase();
// The host named in the client-made error texts.
QString serviceHost();
// "apiBase" when it is acceptable, else the built-in base. Read on every call.
QUrl base();
// The base chosen for a configured text: only https with a host, or http on a loopback host,
// since anything else would carry the token, screenshots and audio in the clear.
QUrl baseFrom(const std::optional<QString> &configured);

// An id from the service as one percent-encoded path segment; none for an id that cannot be
// one ("", "." and ".." would address the collection or its parent).
std::optional<QString> segment(const QString &id);
// The base address with `path` appended; slashes in `path` add components. `path` is taken as
// already encoded, so ids must go through segment().
QUrl url(const QString &path);

struct Request {
    QNetworkRequest http;
    QByteArray method = "GET";
    QByteArray body;
    std::chrono::milliseconds timeout{30000};

    // A compact JSON body with "Content-Type: application/json".
    void setJson(const QJsonObject &object);
};

enum class Bearer { WhenSignedIn, Never };
// The request of every service call: address, method, the standard time-out and, when signed
// in, the bearer token. A request with the token never follows a redirect to another origin.
Request request(const QString &path, const QByteArray &method = "GET", Bearer bearer = Bearer::WhenSignedIn);

// The outcome of send(): the answer's JSON object, or the error.
struct Result {
    QJsonObject json;
    std::optional<APIError> error;
    bool ok() const { return !error; }
};

// Codes of failures that never reached an answer. A cancel is silent by convention; a time-out
// and a network failure carry their own text.
inline const QString kTimedOut = QStringLiteral("timed_out");
inline const QString kCancelled = QStringLiteral("cancelled");
inline const QString kNetwork = QStringLiteral("network");

// Starts `request` once (no retries) under its own idle time-out; the caller owns the reply.
// Callers that read the answer themselves (chat, transcription) start here.
QNetworkReply *start(const Request &request);
// For a finished reply of start(): the failure that kept it from giving an answer (time-out,
// cancel, network), or none when an HTTP answer arrived.
std::optional<APIError> transportError(QNetworkReply *reply);
// The answer's HTTP status, 0 when it has none.
int status(QNetworkReply *reply);

// Sends `request` and calls `done` on the GUI thread with `context` alive (never when it is
// gone). 2xx gives the body's JSON object (an empty one for any other body); any other status
// fails with error(from:status:). The reply may be aborted by the caller, which ends in a cancel.
QNetworkReply *send(const Request &request, QObject *context, std::function<void(const Result &)> done);

// Maps a failed answer to an APIError. Status 401 also queues the session-expired reaction on
// the GUI thread, ahead of any result delivered after it.
APIError error(const QByteArray &body, int status);

APIError badResponse(); // "bad_response"
APIError noResponse();  // "no_response"
APIError signedOut();   // "signed_out"

QNetworkAccessManager &network();

} // namespace pevrix::PevrixAPI
