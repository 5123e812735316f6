/*
 * Turns a session into display text and converts it to and from JSON. The labels for a history row
 * build on each other: historyTrailing() picks the question count or the duration, and the
 * duration comes from listenedSeconds(), rounded down to minutes. Reading is strict: fromJson()
 * yields either a complete session or nothing, so a caller never sees a partly filled one.
 */
#include "MeetingSession.h"

#include "RecordJson.h"

#include <QJsonArray>

namespace pevrix {

QString MeetingSession::displayTitle() const {
    if (title.isEmpty() || title == QLatin1String("Meeting")) return QStringLiteral("Untitled session");
    return title;
}

QString MeetingSession::transcriptText() const {
    QString out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TranscriptLine &line = lines[i];
        if (i > 0) out += u'\n';
        out += u'[' + line.time.toLocalTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") +
               line.speaker + QStringLiteral(": ") + line.text;
    }
    return out;
}

QString MeetingSession::historyTrailing() const {
    if (isChat()) return questionCountText(chat.size());
    return durationText();
}

QString MeetingSession::durationText() const {
    // The qualified name is needed because the member function of the same name hides the free
    // one.
    return pevrix::durationText(std::chrono::seconds(listenedSeconds(QDateTime::currentDateTimeUtc())));
}

qint64 MeetingSession::listenedSeconds(const QDateTime &now) const {
    // fromJson() accepts a negative whole number, so it is raised to 0 here.
    if (duration) return std::max<qint64>(0, *duration);
    // Part seconds are dropped, so 90,500 ms gives 90; an end before the start gives 0.
    const qint64 ms = startedAt.msecsTo(endedAt.value_or(now));
    return ms > 0 ? ms / 1000 : 0;
}

QString durationText(std::chrono::seconds length) {
    // 59 seconds is 0 whole minutes and shows as "1m"; 7,199 seconds is 119 minutes and shows as
    // "1h 59m".
    const qint64 minutes = std::max<qint64>(1, length.count() / 60);
    if (minutes < 60) return QString::number(minutes) + u'm';
    return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60) + u'm';
}

QString questionCountText(qsizetype count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" question") : QStringLiteral(" questions"));
}

QJsonObject MeetingSession::toJson() const {
    QJsonArray lineArray, chatArray;
    for (const TranscriptLine &l : lines)
        lineArray.append(l.toJson());
    for (const SavedTurn &t : chat)
        chatArray.append(t.toJson());
    QJsonObject o{{"id", RecordJson::uuidText(id)},
                  {"title", title},
                  {"startedAt", RecordJson::dateText(startedAt)},
                  {"lines", lineArray},
                  {"chat", chatArray},
                  {"summary", summary}};
    // Unset optional fields are left out of the object rather than written as null; fromJson()
    // reads both forms as unset.
    if (endedAt) o.insert("endedAt", RecordJson::dateText(*endedAt));
    if (attendees) o.insert("attendees", QJsonArray::fromStringList(*attendees));
    if (kind) o.insert("kind", *kind);
    if (duration) o.insert("duration", *duration);
    return o;
}

std::optional<MeetingSession> MeetingSession::fromJson(const QJsonObject &o) {
    using namespace RecordJson;
    MeetingSession s;
    const auto id = uuid(o, QLatin1String("id"));
    const auto title = string(o, QLatin1String("title"));
    const auto started = date(o, QLatin1String("startedAt"));
    const auto lineArray = array(o, QLatin1String("lines"));
    const auto chatArray = array(o, QLatin1String("chat"));
    const auto summary = string(o, QLatin1String("summary"));
    const auto kind = optionalString(o, QLatin1String("kind"));
    if (!id || !title || !started || !lineArray || !chatArray || !summary || !kind) return std::nullopt;
    s.id = *id;
    s.title = *title;
    s.startedAt = *started;
    s.summary = *summary;
    s.kind = *kind;

    const QJsonValue ended = o.value(QLatin1String("endedAt"));
    if (!ended.isUndefined() && !ended.isNull()) {
        const auto end = ended.isString() ? parseDate(ended.toString()) : std::nullopt;
        if (!end) return std::nullopt;
        s.endedAt = *end;
    }
    const QJsonValue listened = o.value(QLatin1String("duration"));
    if (!listened.isUndefined() && !listened.isNull()) {
        // Checked before the cast to qint64: 12.5 or a value of 2^53 and above rejects the whole
        // session instead of being rounded.
        if (!listened.isDouble() || !wholeSeconds(listened.toDouble())) return std::nullopt;
        s.duration = qint64(listened.toDouble());
    }
    const QJsonValue people = o.value(QLatin1String("attendees"));
    if (!people.isUndefined() && !people.isNull()) {
        if (!people.isArray()) return std::nullopt;
        // An empty array gives a set but empty list, which toJson() writes back as an empty array,
        // unlike a missing key.
        QStringList names;
        for (const QJsonValue &v : people.toArray()) {
            if (!v.isString()) return std::nullopt;
            names.append(v.toString());
        }
        s.attendees = names;
    }
    const auto lines = list<TranscriptLine>(*lineArray);
    const auto chat = list<SavedTurn>(*chatArray);
    // A failure in either list discards the session, even though all its other fields were valid.
    if (!lines || !chat) return std::nullopt;
    s.lines = *lines;
    s.chat = *chat;
    return s;
}

} // namespace pevrix
