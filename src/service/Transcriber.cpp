#include "Transcriber.h"

#include "store/Graphemes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace pevrix::Transcriber {

namespace {

constexpr qsizetype promptLength = 600;

// What the recogniser returns for silence or noise, compared lower-cased.
const QSet<QString> &fillerPhrases() {
    static const QSet<QString> phrases{
        QStringLiteral("thank you."),
        QStringLiteral("thanks for watching!"),
        QStringLiteral("thank you for watching."),
        QStringLiteral("thanks for watching."),
        QStringLiteral("you"),
        QStringLiteral("bye."),
        QStringLiteral("."),
        // The subtitle-credit line the recogniser copies from subtitled videos.
        QStringLiteral("subtitles by the volunteer community"),
    };
    return phrases;
}

} // namespace

std::optional<MultipartForm> form(const QByteArray &wav, const QString &model,
                                  const std::optional<QString> &language,
                                  const std::optional<QString> &prompt, QByteArray boundary) {
    MultipartForm form(std::move(boundary));
    bool ok = form.addField("model", model) && form.addField("response_format", QStringLiteral("json"));
    if (ok && language && !language->isEmpty() && *language != QLatin1String("auto"))
        ok = form.addField("language", *language);
    if (ok && prompt && !prompt->isEmpty())
        ok = form.addField("prompt", Graphemes::prefix(*prompt, promptLength));
    if (ok) ok = form.addFile("file", "audio.wav", "audio/wav", wav);
    if (!ok) return std::nullopt;
    return form;
}

QString resultText(const QByteArray &body) {
    const QJsonValue text = QJsonDocument::fromJson(body).object().value(QLatin1String("text"));
    const QString trimmed = text.isString() ? text.toString().trimmed() : QString();
    return fillerPhrases().contains(trimmed.toLower()) ? QString() : trimmed;
}

} // namespace pevrix::Transcriber
