/*
 * Asks the service for its version feed, judges whether the build it offers is newer than this
 * one, and publishes the outcome through change signals. check starts the request, finishCheck
 * turns the reply into either an offered version with its link and notes or a cleared offer, and
 * then the checking flag drops and the caller's callback runs. Version and link are set together,
 * after the build number and link have passed their tests. The same published state also carries
 * download progress and its message.
 */
#include "Updater.h"

#include "platform/Published.h"
#include "service/PevrixAPI.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <cmath>

namespace pevrix {

// ---- published state ----

void Updater::setLatest(const std::optional<QString> &version, const std::optional<QUrl> &url) {
    // Both fields are stored before the first signal, so a slot on latestVersionChanged already
    // reads the matching URL. changed comes last and once, even when both differ.
    const bool versionChanged = assign(m_latestVersion, version), urlChanged = assign(m_downloadURL, url);
    if (versionChanged) emit latestVersionChanged();
    if (urlChanged) emit downloadURLChanged();
    if (versionChanged || urlChanged) emit changed();
}

void Updater::setNotes(const QString &notes) {
    publish(*this, m_notes, notes, &Updater::notesChanged);
}
void Updater::setChecking(bool on) {
    publish(*this, m_checking, on, &Updater::checkingChanged);
}
void Updater::setLastMessage(const QString &message) {
    publish(*this, m_lastMessage, message, &Updater::lastMessageChanged);
}
void Updater::setInstalling(bool on) {
    publish(*this, m_installing, on, &Updater::installingChanged);
}
void Updater::setProgressValue(double value) {
    publish(*this, m_progress, value, &Updater::progressChanged);
}

void Updater::setProgress(double fraction) {
    setProgressValue(fraction);
    // The percentage is truncated, not rounded: 0.999 gives 99.9 and shows 99%, so 100% waits for
    // a fraction of 1.
    setLastMessage(QStringLiteral("Downloading Pevrix %1\u2026 %2%")
                       .arg(latestVersionText())
                       .arg(qint64(std::trunc(fraction * 100))));
}

// ---- rules ----

qint64 Updater::parseBuild(const QString &text) {
    // Accepts one optional sign followed by ASCII digits. Empty text, a lone sign, another
    // character or an overflow gives 0, which a caller can't tell from a real 0.
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        negative = text.at(0) == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size()) return 0;
    quint64 value = 0;
    // The negative range of qint64 reaches one further, so the limit is 9223372036854775808 after
    // a minus and 9223372036854775807 otherwise.
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
        const quint64 digit = quint64(c.unicode() - '0');
        // Tested before multiplying, so value can't pass the limit. For a positive number at
        // 922337203685477580, a next digit of 7 is accepted, while 8 lowers the bound to
        // 922337203685477579 and returns 0.
        if (value > (limit - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    // Unsigned subtraction wraps, so the lowest qint64 is reached without a signed overflow.
    return negative ? qint64(0 - value) : qint64(value);
}

bool Updater::acceptableURL(const QUrl &url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString text = url.toString(QUrl::FullyEncoded);
    // The link must come back from baseFrom equal to itself, so one that it would alter is
    // refused.
    return PevrixAPI::baseFrom(text) == url;
}

// ---- checking ----

void Updater::check(bool userInitiated, std::function<void()> done) {
    setChecking(true);
    PevrixAPI::Request request =
        m_services.api.request(QStringLiteral("api/v1/app/version"), "GET", PevrixAPI::Bearer::Never);
    request.timeout = std::chrono::milliseconds(30'000);
    request.http.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_services.api.start(request);
    // Deletion waits for the event loop, so the handler connected next can still read the reply.
    // With the reply as its own context, it is freed even if the Updater has gone, in which case
    // done isn't called.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated, done = std::move(done)] {
        finishCheck(reply, userInitiated);
        setChecking(false);
        if (done) done();
    });
}

void Updater::finishCheck(QNetworkReply *reply, bool userInitiated) {
    QString failure;
    QJsonObject feed;
    if (const auto error = PevrixAPI::transportError(reply)) {
        failure = error->message;
    } else {
        const int status = PevrixAPI::status(reply);
        const QByteArray body = reply->readAll();
        if (status >= 200 && status <= 299) {
            const QJsonDocument doc = QJsonDocument::fromJson(body);
            if (doc.isObject()) feed = doc.object();
        } else {
            // Not error(): the request carried no session, so a 401 says nothing about it.
            failure = PevrixAPI::describe(body, status).message;
        }
    }
    // A failed check leaves the published version, link and notes as they were, and a background
    // one stays silent.
    if (!failure.isNull()) {
        if (userInitiated) setLastMessage(QStringLiteral("Couldn't check for updates: ") + failure);
        return;
    }

    const QJsonValue build = feed.value(QLatin1String("build"));
    const double number = build.toDouble();
    // The bound keeps the later cast inside qint64, which ends near 9.223e18. A build of 42
    // passes; 42.5 or the string "42" doesn't.
    const bool integral = build.isDouble() && std::floor(number) == number && std::fabs(number) < 9.2e18;
    const QJsonValue version = feed.value(QLatin1String("version"));
    QJsonValue link = feed.value(QLatin1String("dmg_url"));
    if (!link.isString()) link = feed.value(QLatin1String("download_url"));
    // StrictMode makes a malformed link invalid instead of repairing it, and acceptableURL then
    // refuses it.
    const QUrl url(link.toString(), QUrl::StrictMode);
    const bool available = integral && qint64(number) > m_services.build && version.isString() &&
                           link.isString() && acceptableURL(url);
    if (available) {
        setLatest(version.toString(), url);
        const QJsonValue notes = feed.value(QLatin1String("notes"));
        setNotes(notes.isString() ? notes.toString() : QString());
        setLastMessage(QStringLiteral("Pevrix %1 is available.").arg(version.toString()));
    } else {
        // Clearing both withdraws an update that an earlier check had offered.
        setLatest(std::nullopt, std::nullopt);
        setLastMessage(userInitiated ? QStringLiteral("You're on the latest version.") : QString());
    }
}

} // namespace pevrix
