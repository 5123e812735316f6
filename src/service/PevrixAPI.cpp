/*
 * Builds requests for the configured service address, sends them and sorts the outcome into JSON
 * or an APIError. request() fills in the URL, the standard time-out and the token if one is held;
 * start() sends and returns the bare reply, while send() also reads it and queues a callback.
 * Transport failures are looked for first, and only then does the HTTP status decide. Token and
 * time-outs are guarded by a mutex, but the network manager is not and must be used on this
 * object's thread.
 */
#include "PevrixAPI.h"

#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace pevrix {

namespace {
// Set on a reply by the timer in start() and read by transportError(), since an abort by itself
// looks like a cancel.
const char *const kTimedOutProperty = "pevrixTimedOut";

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
// Qt's HTTP layer leaves Nagle's algorithm on and writes the head of a request apart from its
// body: the body's last part then waits for the peer to acknowledge the part before, which it may
// delay by 40 ms or more. Our requests are whole when they are written, so nothing is gained by
// holding any of it back: every TCP socket of the process sends at once. Setting it where data
// waits sends that data at once too.
void sendWithoutDelay() {
    DIR *fds = opendir("/proc/self/fd");
    if (!fds) return;
    // Reading the directory opens a descriptor that shows up in the listing too, so it is skipped.
    const int own = dirfd(fds);
    while (const dirent *entry = readdir(fds)) {
        bool number = false;
        const int fd = QByteArray(entry->d_name).toInt(&number);
        struct stat info {};
        // The entries "." and ".." fail the number test; files, pipes and other descriptors fail
        // the socket test.
        if (!number || fd == own || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        int type = 0;
        socklen_t length = sizeof type;
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        // Only IPv4 and IPv6 stream sockets have the TCP option. Local stream sockets pass the
        // type test and are sorted out by their address family.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
            (address.ss_family != AF_INET && address.ss_family != AF_INET6))
            continue;
        const int on = 1;
        // The result is not checked: if this fails, the socket merely keeps its delay. The sockets
        // belong to others and are not closed here.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    closedir(fds);
}
} // namespace

PevrixAPI::PevrixAPI(PreferencesStore &prefs, QObject *parent)
    : PevrixAPI(prefs, Timeouts(), parent) {}

PevrixAPI::PevrixAPI(PreferencesStore &prefs, Timeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_timeouts(timeouts) {}

PevrixAPI::~PevrixAPI() = default;

PevrixAPI::Timeouts PevrixAPI::timeouts() const {
    QMutexLocker lock(&m_lock);
    return m_timeouts;
}

void PevrixAPI::setTimeouts(const Timeouts &timeouts) {
    QMutexLocker lock(&m_lock);
    m_timeouts = timeouts;
}

std::optional<QString> PevrixAPI::token() const {
    QMutexLocker lock(&m_lock);
    // Returned as a copy made under the lock, so the caller can use it while another thread sets a
    // new one.
    return m_token;
}

void PevrixAPI::setToken(const std::optional<QString> &token) {
    QMutexLocker lock(&m_lock);
    m_token = token;
}

QUrl PevrixAPI::builtInBase() {
    return QUrl(QStringLiteral("https://pevrix.app/"));
}
QString PevrixAPI::serviceHost() {
    return builtInBase().host();
}

QUrl PevrixAPI::baseFrom(const std::optional<QString> &configured) {
    if (!configured || configured->trimmed().isEmpty()) return builtInBase();
    const QUrl url(configured->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return builtInBase();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return url;
    return builtInBase();
}

QUrl PevrixAPI::base() const {
    return baseFrom(AppSettings(m_prefs).apiBase());
}

// Makes an id fit for a single path segment: "a b/c" becomes "a%20b%2Fc". Encoding leaves dots as
// they are, so "." and ".." would still act as path steps and are refused, as is an empty id.
std::optional<QString> PevrixAPI::segment(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QUrl PevrixAPI::url(const QString &path) const {
    QUrl url = base();
    QString full = url.path(QUrl::FullyEncoded);
    if (!full.endsWith(QLatin1Char('/'))) full += QLatin1Char('/');
    full += path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    // Strict mode takes the path as already encoded. The default mode would encode the percent
    // signs again and turn "%2F" from segment() into "%252F".
    url.setPath(full, QUrl::StrictMode);
    return url;
}

void PevrixAPI::Request::setJson(const QJsonObject &object) {
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    body = QJsonDocument(object).toJson(QJsonDocument::Compact);
}

PevrixAPI::Request PevrixAPI::request(const QString &path, const QByteArray &method, Bearer bearer) const {
    Request r;
    r.http.setUrl(url(path));
    r.method = method;
    r.timeout = timeouts().standard;
    if (bearer == Bearer::WhenSignedIn) {
        // The token is copied into the header now, so a request already built keeps it when the
        // token is changed or cleared afterwards.
        if (const auto held = token()) r.http.setRawHeader("Authorization", "Bearer " + held->toUtf8());
    }
    return r;
}

QNetworkAccessManager &PevrixAPI::network() {
    // A QNetworkAccessManager may only be used on the thread it lives in, so start() and send()
    // are bound to this object's thread. The check exists only in builds with asserts on.
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_network) m_network = new QNetworkAccessManager(this);
    return *m_network;
}

// Sends the request and returns a reply that the caller has to delete. A time-out of zero or less
// means no limit.
QNetworkReply *PevrixAPI::start(const Request &request) {
    QNetworkRequest http = request.http;
    http.setTransferTimeout(0); // our timer below tells a time-out from a cancel
    // Qt's default policy would carry the token, or re-post a body such as the sign-in code and
    // its verifier, on to another host.
    if (http.hasRawHeader("Authorization") || !request.body.isEmpty())
        http.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::SameOriginRedirectPolicy);
    // A connection kept from an earlier request is set before this one is written; a new one as
    // soon as it is being opened.
    sendWithoutDelay();
    // Everything but a GET without a body goes out as a custom request with the method as given,
    // so a POST may have an empty body.
    QNetworkReply *reply = request.body.isEmpty() && request.method == "GET"
                               ? network().get(http)
                               : network().sendCustomRequest(http, request.method, request.body);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, &sendWithoutDelay);
    if (request.timeout.count() > 0) {
        // A child of the reply, so it is gone when the reply is, and the pointers the lambdas hold
        // stay valid.
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setInterval(request.timeout);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] {
            // Marked before abort(), which emits finished at once: the handlers called from there
            // already ask transportError().
            reply->setProperty(kTimedOutProperty, true);
            reply->abort();
        });
        // Any progress in either direction starts the wait anew. With a limit of 30 s, an answer
        // that brings data every 20 s may run for minutes.
        const auto restart = [timer] { timer->start(); };
        QObject::connect(reply, &QNetworkReply::readyRead, timer, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
        // Without this the timer could fire on a finished reply that is still waiting to be
        // deleted, and mark it as timed out.
        QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
        timer->start();
    }
    return reply;
}

// Gives 0 when no HTTP status was received.
int PevrixAPI::status(QNetworkReply *reply) {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() ? code.toInt() : 0;
}

std::optional<APIError> PevrixAPI::transportError(QNetworkReply *reply) {
    // Asked first, because a timed-out reply also carries OperationCanceledError.
    if (reply->property(kTimedOutProperty).toBool())
        return APIError{kTimedOut, QStringLiteral("The request timed out.")};
    const auto code = reply->error();
    if (code == QNetworkReply::NoError) return std::nullopt;
    if (code == QNetworkReply::OperationCanceledError)
        return APIError{kCancelled, QStringLiteral("cancelled")};
    // Below 200 are connection and proxy failures; the rest are Qt's names for HTTP statuses,
    // which we map ourselves from the status.
    const bool network =
        int(code) < 200 || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    // A 404 comes as error 203 with a status, so it is left to the caller. A connection lost in
    // mid-answer is below 200 and counts as a network failure even if a 200 status had arrived.
    if (network) return APIError{kNetwork, reply->errorString()};
    return std::nullopt;
}

// Calls done once with the outcome, from the event loop and not from within this call. The reply
// deletes itself after finishing, so the returned pointer must not be used beyond that.
QNetworkReply *PevrixAPI::send(const Request &request, QObject *context,
                               std::function<void(const Result &)> done) {
    QNetworkReply *reply = start(request);
    // If the context goes away, the request is aborted and done is not called, as a queued call is
    // dropped together with its receiver.
    QObject::connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [this, reply, context, done = std::move(done)] {
                         Result result;
                         if (auto failure = transportError(reply)) {
                             result.error = std::move(failure);
                         } else {
                             const int code = status(reply);
                             const QByteArray body = reply->readAll();
                             if (code >= 200 && code <= 299) {
                                 const QJsonDocument doc = QJsonDocument::fromJson(body);
                                 // A 2xx body that is not a JSON object gives an empty result
                                 // without an error, so callers check for the fields they need, as
                                 // Account::exchange() does.
                                 if (doc.isObject()) result.json = doc.object();
                             } else {
                                 result.error = error(body, code);
                             }
                         }
                         deliver(context, [done, result] { done(result); });
                     });
    return reply;
}

void PevrixAPI::deliver(QObject *context, std::function<void()> call) {
    // Queued calls run in the order they were posted, which lets the expired signal from error()
    // go ahead of the callback that reports the same 401.
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

APIError PevrixAPI::error(const QByteArray &body, int status) {
    if (status == 401) QMetaObject::invokeMethod(this, &PevrixAPI::expired, Qt::QueuedConnection);
    return describe(body, status);
}

// Reads {"error": {"code": …, "message": …}}. Each field falls back separately: an empty body with
// status 502 gives "http_502" and "Pevrix server error (502).".
APIError PevrixAPI::describe(const QByteArray &body, int status) {
    QJsonObject inner;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject() && doc.object().value(QLatin1String("error")).isObject())
        inner = doc.object().value(QLatin1String("error")).toObject();
    const QJsonValue code = inner.value(QLatin1String("code"));
    const QJsonValue message = inner.value(QLatin1String("message"));
    return {code.isString() ? code.toString() : QStringLiteral("http_%1").arg(status),
            message.isString() ? message.toString()
                               : QStringLiteral("Pevrix server error (%1).").arg(status)};
}

APIError PevrixAPI::badResponse() {
    return {QStringLiteral("bad_response"),
            QStringLiteral("Unexpected response from %1.").arg(serviceHost())};
}
// For a reply that finished with neither a transport error nor an HTTP status.
APIError PevrixAPI::noResponse() {
    return {QStringLiteral("no_response"), QStringLiteral("No response from %1.").arg(serviceHost())};
}
APIError PevrixAPI::signedOut() {
    return {QStringLiteral("signed_out"), QStringLiteral("Sign in to Pevrix first.")};
}

} // namespace pevrix
