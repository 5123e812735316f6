/*
 * Uploads one WAV clip as a multipart form and turns the answer into recognised text or an error.
 * transcribe() first checks for a session token, then has form() assemble the fields, and only
 * then starts the request, so both early failures cost no traffic. When the reply finishes, a
 * transport failure is looked for first, then a status of 200 leads to resultText(), and any other
 * status is mapped to an error and delivered later. No state is kept between calls; what a running
 * upload needs travels in its lambda captures.
 */
#include "Transcriber.h"

#include "service/PevrixAPI.h"
#include "store/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSet>
#include <QTimer>

namespace pevrix {

namespace {

// Counted in user-perceived characters, so an emoji made of several code units uses up one of the
// 600 and is never cut in half.
constexpr qsizetype promptLength = 600;

// What the recogniser returns for silence or noise, compared lower-cased.
const QSet<QString> &fillerPhrases() {
    // Built on the first call and shared afterwards. Entries must be lower case, because
    // resultText() lower-cases the answer before the lookup. The whole text has to match: "You" is
    // dropped, "you know" is kept.
    static const QSet<QString> phrases{
        QStringLiteral("thank you."),
        QStringLiteral("thanks for watching!"),
        QStringLiteral("thank you for watching."),
        QStringLiteral("thanks for watching."),
        QStringLiteral("you"),
        QStringLiteral("bye."),
        QStringLiteral("."),
        // The credit line of volunteer subtitles, which recognisers learnt to write for silence.
        QStringLiteral("subtitles by the amara.org community"),
    };
    return phrases;
}

} // namespace

std::optional<MultipartForm> Transcriber::form(const QByteArray &wav, const QString &model,
                                               const std::optional<QString> &language,
                                               const std::optional<QString> &prompt, QByteArray boundary) {
    MultipartForm form(std::move(boundary));
    // Once one field is refused, `ok` stays false and the later steps are skipped, so a
    // half-filled form is never returned.
    bool ok = form.addField("model", model) && form.addField("response_format", QStringLiteral("json"));
    if (ok && language && !language->isEmpty() && *language != QLatin1String("auto"))
        ok = form.addField("language", *language);
    if (ok && prompt && !prompt->isEmpty())
        ok = form.addField("prompt", Graphemes::prefix(*prompt, promptLength));
    if (ok) ok = form.addFile("file", "audio.wav", "audio/wav", wav);
    if (!ok) return std::nullopt;
    return form;
}

QString Transcriber::resultText(const QByteArray &body) {
    // A body that isn't JSON gives an empty object here, so its "text" is undefined and the result
    // is "" rather than an error.
    const QJsonValue text = QJsonDocument::fromJson(body).object().value(QLatin1String("text"));
    const QString trimmed = text.isString() ? text.toString().trimmed() : QString();
    // Lower case serves the comparison alone; the caller gets the original capitals. For example,
    // " Thank you. " is trimmed, matches "thank you." and gives "", while " Hello " gives "Hello".
    return fillerPhrases().contains(trimmed.toLower()) ? QString() : trimmed;
}

QNetworkReply *Transcriber::transcribe(const QByteArray &wav, const QString &model,
                                       const std::optional<QString> &language,
                                       const std::optional<QString> &prompt, QObject *context,
                                       Done done) const {
    // Reports through a zero timer, so `done` runs after transcribe() has returned its null reply,
    // and not at all if `context` is destroyed first.
    const auto failSoon = [&](const APIError &error) {
        QTimer::singleShot(0, context, [done, error] {
            if (done) done(QString(), error);
        });
        return nullptr;
    };
    // The user's audio never goes out without their sign-in.
    if (!m_api->token()) return failSoon(PevrixAPI::signedOut());
    const auto upload = form(wav, model, language, prompt);
    if (!upload)
        return failSoon(
            {QStringLiteral("bad_form"), QStringLiteral("The recording could not be prepared for upload.")});

    PevrixAPI::Request request = m_api->request(QStringLiteral("api/v1/ai/transcribe"), "POST");
    request.timeout = m_api->timeouts().transcription;
    request.http.setHeader(QNetworkRequest::ContentTypeHeader, upload->contentType());
    request.body = upload->body();
    QNetworkReply *reply = m_api->start(request);
    // Tied to the reply itself, so it is freed even when `context` is gone and the handler below
    // no longer runs. Deletion is deferred, which leaves the reply readable in that handler.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    QObject::connect(reply, &QNetworkReply::finished, context,
                     [api = m_api, reply, context, done = std::move(done)] {
                         if (!done) return;
                         // Must come before the status is read: a reply that was aborted or timed
                         // out has no usable answer to judge.
                         if (auto failure = PevrixAPI::transportError(reply)) return done(QString(), failure);
                         const int status = PevrixAPI::status(reply);
                         const QByteArray body = reply->readAll();
                         // Only 200 counts as success; another 2xx status takes the error path
                         // below.
                         if (status == 200) return done(resultText(body), std::nullopt);
                         // Heard after the session-expired reaction a 401 queued, as every call is.
                         const APIError error = api->error(body, status);
                         PevrixAPI::deliver(context, [done, error] { done(QString(), error); });
                     });
    return reply;
}

} // namespace pevrix
