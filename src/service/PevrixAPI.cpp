#include "PevrixAPI.h"

#include "service/Account.h"
#include "store/AppSettings.h"
#include "platform/PreferencesStore.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

namespace pevrix::PevrixAPI {

namespace {
const char *const kTimedOutProperty = "pevrixTimedOut";

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
} // namespace

Timeouts &timeouts() {
    static Timeouts t;
    return t;
}

QUrl builtInBase() {
    return QUrl(QStringLiteral("https://pevrix.app/"));
}
QString serviceHost() {
    return builtInBase().host();
}

QUrl baseFrom(const std::optional<QString> &configured) {
    if (!configured || configured->trimmed().isEmpty()) return builtInBase();
    const QUrl url(configured->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return builtInBase();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host())) return url;
    return builtInBase();
}

QUrl base() {
    return baseFrom(AppSettings(PreferencesStore::standard()).apiBase());
}

std::optional<QString> segment(const QString &id) {
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..")) return std::nullopt;
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QUrl url(const QString &path) {
    QUrl url = base();
    QString full = url.path(QUrl::FullyEncoded);
    if (!full.endsWith(QLatin1Char('/'))) full += QLatin1Char('/');
    full += path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    url.setPath(full, QUrl::StrictMode);
    return url;
}

void Request::setJson(const QJsonObject &object) {
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    body = QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Request request(const QString &path, const QByteArray &method, Bearer bearer) {
    Request r;
    r.http.setUrl(url(path));
    r.method = method;
    r.timeout = timeouts().standard;
    if (bearer == Bearer::WhenSignedIn) {
        if (const auto token = Account::token()) {
            r.http.setRawHeader("Authorization", "Bearer " + token->toUtf8());
            // Qt's default policy would carry the header on to another host.
            r.http.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
        }
    }
    return r;
}

QNetworkAccessManager &network() {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

QNetworkReply *start(const Request &request) {
    QNetworkRequest http = request.http;
    http.setTransferTimeout(0); // our timer below tells a time-out from a cancel
    QNetworkReply *reply = request.body.isEmpty() && request.method == "GET"
                               ? network().get(http)
                               : network().sendCustomRequest(http, request.method, request.body);
    if (request.timeout.count() > 0) {
        auto *timer = new QTimer(reply);
        timer->setSingleShot(true);
        timer->setInterval(request.timeout);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] {
            reply->setProperty(kTimedOutProperty, true);
            reply->abort();
        });
        const auto restart = [timer] { timer->start(); };
        QObject::connect(reply, &QNetworkReply::readyRead, timer, restart);
        QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
        QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
        QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
        timer->start();
    }
    return reply;
}

int status(QNetworkReply *reply) {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return code.isValid() ? code.toInt() : 0;
}

std::optional<APIError> transportError(QNetworkReply *reply) {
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
    if (network) return APIError{kNetwork, reply->errorString()};
    return std::nullopt;
}

QNetworkReply *send(const Request &request, QObject *context, std::function<void(const Result &)> done) {
    QNetworkReply *reply = start(request);
    QObject::connect(context, &QObject::destroyed, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, context, done = std::move(done)] {
        Result result;
        if (auto failure = transportError(reply)) {
            result.error = std::move(failure);
        } else {
            const int code = status(reply);
            const QByteArray body = reply->readAll();
            if (code >= 200 && code <= 299) {
                const QJsonDocument doc = QJsonDocument::fromJson(body);
                if (doc.isObject()) result.json = doc.object();
            } else {
                result.error = error(body, code);
            }
        }
        // Queued behind a session-expired reaction that error() may have queued.
        QMetaObject::invokeMethod(
            context, [done, result] { done(result); }, Qt::QueuedConnection);
    });
    return reply;
}

APIError error(const QByteArray &body, int status) {
    QJsonObject inner;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject() && doc.object().value(QLatin1String("error")).isObject())
        inner = doc.object().value(QLatin1String("error")).toObject();
    const QJsonValue code = inner.value(QLatin1String("code"));
    const QJsonValue message = inner.value(QLatin1String("message"));
    APIError e{code.isString() ? code.toString() : QStringLiteral("http_%1").arg(status),
               message.isString() ? message.toString()
                                  : QStringLiteral("Pevrix server error (%1).").arg(status)};
    if (status == 401)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { Account::sessionExpired(); }, Qt::QueuedConnection);
    return e;
}

APIError badResponse() {
    return {QStringLiteral("bad_response"),
            QStringLiteral("Unexpected response from %1.").arg(serviceHost())};
}
APIError noResponse() {
    return {QStringLiteral("no_response"), QStringLiteral("No response from %1.").arg(serviceHost())};
}
APIError signedOut() {
    return {QStringLiteral("signed_out"), QStringLiteral("Sign in to Pevrix first.")};
}

} // namespace pevrix::PevrixAPI
