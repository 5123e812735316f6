/*
 * Converts a transcript line to JSON and back through the same five keys.
 */
#include "TranscriptLine.h"

#include "RecordJson.h"

namespace pevrix {

QJsonObject TranscriptLine::toJson() const {
    QJsonObject o{{"id", RecordJson::uuidText(id)},
                  {"speaker", speaker},
                  {"text", text},
                  {"time", RecordJson::dateText(time)}};
    // The key is left out when there is no translation, so an empty translation stays distinct
    // from none.
    if (translation) o.insert("translation", *translation);
    return o;
}

std::optional<TranscriptLine> TranscriptLine::fromJson(const QJsonObject &o) {
    using namespace RecordJson;
    const auto id = uuid(o, QLatin1String("id"));
    const auto speaker = string(o, QLatin1String("speaker"));
    const auto text = string(o, QLatin1String("text"));
    const auto time = date(o, QLatin1String("time"));
    const auto translation = optionalString(o, QLatin1String("translation"));
    // One unreadable field rejects the whole line, so a partly filled one is never returned.
    if (!id || !speaker || !text || !time || !translation) return std::nullopt;
    return TranscriptLine{*id, *speaker, *text, *time, *translation};
}

} // namespace pevrix
