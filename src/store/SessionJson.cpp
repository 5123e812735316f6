#include "SessionJson.h"

#include "JsonPull.h"
#include "RecordJson.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace pevrix::SessionJson {

namespace {

// Each reader below takes exactly one value, whatever it holds, and answers whether it was a value
// of the kind asked for. A value of another kind is skipped, not an error of the text: a later
// member with the same key may still bring a good one, and the last one counts, as in a parsed
// document. Errors of the JSON text itself show in r.failed().

// How a member stands after the members read so far.
enum class Field { Missing, Good, Bad };

Field field(bool good) {
    return good ? Field::Good : Field::Bad;
}

bool skipOther(JsonPull &r) {
    r.skipValue();
    return false;
}

bool string(JsonPull &r, QString &out) {
    if (!r.peek('"')) return skipOther(r);
    return r.string(out);
}

bool uuid(JsonPull &r, QUuid &out) {
    if (!r.peek('"')) return skipOther(r);
    const auto id = r.parsed([](auto text) { return RecordJson::parseUuid(text); });
    if (!id) return false;
    out = *id;
    return true;
}

bool date(JsonPull &r, QDateTime &out) {
    if (!r.peek('"')) return skipOther(r);
    const auto d = r.parsed([](auto text) { return RecordJson::parseDate(text); });
    if (!d) return false;
    out = *d;
    return true;
}

// A whole number of seconds; null reads as absent.
Field optionalSeconds(JsonPull &r, std::optional<qint64> &out) {
    out.reset();
    if (r.takeNull()) return Field::Missing;
    double value = 0;
    if (!r.takeNumber(value)) return field(skipOther(r));
    if (!wholeSeconds(value)) return Field::Bad;
    out = qint64(value);
    return Field::Good;
}

// null reads as absent.
Field optionalString(JsonPull &r, std::optional<QString> &out) {
    out.reset();
    if (r.takeNull()) return Field::Missing;
    QString s;
    if (!string(r, s)) return Field::Bad;
    out = s;
    return Field::Good;
}

bool line(JsonPull &r, TranscriptLine &out) {
    if (!r.peek('{')) return skipOther(r);
    r.beginObject();
    Field id = Field::Missing, speaker = Field::Missing, text = Field::Missing, time = Field::Missing,
          translation = Field::Missing;
    QByteArrayView key;
    while (r.nextKey(key)) {
        if (key == "id")
            id = field(uuid(r, out.id));
        else if (key == "speaker")
            speaker = field(string(r, out.speaker));
        else if (key == "text")
            text = field(string(r, out.text));
        else if (key == "time")
            time = field(date(r, out.time));
        else if (key == "translation")
            translation = optionalString(r, out.translation);
        else
            r.skipValue();
        if (r.failed()) return false;
    }
    return !r.failed() && id == Field::Good && speaker == Field::Good && text == Field::Good &&
           time == Field::Good && translation != Field::Bad;
}

bool turn(JsonPull &r, SavedTurn &out) {
    if (!r.peek('{')) return skipOther(r);
    r.beginObject();
    Field question = Field::Missing, answer = Field::Missing;
    QByteArrayView key;
    while (r.nextKey(key)) {
        if (key == "question")
            question = field(string(r, out.question));
        else if (key == "answer")
            answer = field(string(r, out.answer));
        else
            r.skipValue();
        if (r.failed()) return false;
    }
    return !r.failed() && question == Field::Good && answer == Field::Good;
}

// An array whose every element reads; the rest of the array is still read after a bad one.
template <typename T, typename F> bool list(JsonPull &r, QList<T> &out, F element) {
    out.clear();
    if (!r.peek('[')) return skipOther(r);
    r.beginArray();
    bool good = true;
    while (r.nextElement()) {
        if (!good) {
            r.skipValue();
            continue;
        }
        T item;
        good = element(r, item);
        if (good) out.append(std::move(item));
    }
    return good && !r.failed();
}

} // namespace

// The fast path: no intermediate document.
std::optional<MeetingSession> pull(QByteArrayView json) {
    JsonPull r(json);
    MeetingSession s;
    if (!r.beginObject()) return std::nullopt;
    Field id = Field::Missing, title = Field::Missing, started = Field::Missing, ended = Field::Missing,
          lines = Field::Missing, chat = Field::Missing, summary = Field::Missing, attendees = Field::Missing,
          kind = Field::Missing, duration = Field::Missing;
    QByteArrayView key;
    while (r.nextKey(key)) {
        if (key == "id") {
            id = field(uuid(r, s.id));
        } else if (key == "title") {
            title = field(string(r, s.title));
        } else if (key == "startedAt") {
            started = field(date(r, s.startedAt));
        } else if (key == "endedAt") {
            s.endedAt.reset();
            ended = r.takeNull() ? Field::Missing : field(date(r, s.endedAt.emplace()));
        } else if (key == "lines") {
            lines = field(list(r, s.lines, line));
        } else if (key == "chat") {
            chat = field(list(r, s.chat, turn));
        } else if (key == "summary") {
            summary = field(string(r, s.summary));
        } else if (key == "attendees") {
            s.attendees.reset();
            attendees = r.takeNull() ? Field::Missing
                                     : field(list(r, s.attendees.emplace(), [](JsonPull &rr, QString &name) {
                                           return string(rr, name);
                                       }));
        } else if (key == "kind") {
            kind = optionalString(r, s.kind);
        } else if (key == "duration") {
            duration = optionalSeconds(r, s.duration);
        } else {
            r.skipValue();
        }
        if (r.failed()) return std::nullopt;
    }
    if (r.failed() || !r.atEnd()) return std::nullopt;
    for (Field required : {id, title, started, lines, chat, summary})
        if (required != Field::Good) return std::nullopt;
    for (Field optional : {ended, attendees, kind, duration})
        if (optional == Field::Bad) return std::nullopt;
    if (ended == Field::Missing) s.endedAt.reset();
    if (attendees == Field::Missing) s.attendees.reset();
    return s;
}

std::optional<MeetingSession> decode(QByteArrayView json) {
    if (auto session = pull(json)) return session;
    // Qt's reader takes some texts strict JSON refuses (unknown escapes, "1.", "-.5"); a file it
    // takes must load the same either way, so what the fast path refuses gets a second reading.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return MeetingSession::fromJson(document.object());
}

} // namespace pevrix::SessionJson
