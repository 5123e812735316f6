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

// An array whose every element reads. A bad element is left out and counted in `skipped`, and
// the elements after it are still read: what can be taken from a damaged file keeps them.
template <typename T, typename F> bool list(JsonPull &r, QList<T> &out, F element, int *skipped = nullptr) {
    out.clear();
    if (skipped) *skipped = 0;
    if (!r.peek('[')) return skipOther(r);
    r.beginArray();
    bool good = true;
    while (r.nextElement()) {
        T item;
        const bool read = element(r, item);
        if (r.failed()) break; // the text itself ends here: the element was cut, not bad
        if (read) {
            out.append(std::move(item));
            continue;
        }
        good = false;
        if (skipped) ++*skipped;
    }
    return good && !r.failed();
}

} // namespace

namespace {

// A session's members as read, each with how it stands; a text cut short stops the reading.
struct Read {
    MeetingSession s;
    Field id = Field::Missing, title = Field::Missing, started = Field::Missing, ended = Field::Missing,
          lines = Field::Missing, chat = Field::Missing, summary = Field::Missing, attendees = Field::Missing,
          kind = Field::Missing, duration = Field::Missing;
    bool whole = false; // the text was one object and nothing after it
    QByteArray lastKey; // the member being read when the text failed
    int skippedLines = 0, skippedTurns = 0;
};

Read readSession(QByteArrayView json) {
    JsonPull r(json);
    Read d;
    MeetingSession &s = d.s;
    if (!r.beginObject()) return d;
    QByteArrayView key;
    while (r.nextKey(key)) {
        d.lastKey = key.toByteArray();
        if (key == "id") {
            d.id = field(uuid(r, s.id));
        } else if (key == "title") {
            d.title = field(string(r, s.title));
        } else if (key == "startedAt") {
            d.started = field(date(r, s.startedAt));
        } else if (key == "endedAt") {
            s.endedAt.reset();
            d.ended = r.takeNull() ? Field::Missing : field(date(r, s.endedAt.emplace()));
        } else if (key == "lines") {
            d.lines = field(list(r, s.lines, line, &d.skippedLines));
        } else if (key == "chat") {
            d.chat = field(list(r, s.chat, turn, &d.skippedTurns));
        } else if (key == "summary") {
            d.summary = field(string(r, s.summary));
        } else if (key == "attendees") {
            s.attendees.reset();
            d.attendees = r.takeNull()
                              ? Field::Missing
                              : field(list(r, s.attendees.emplace(),
                                           [](JsonPull &rr, QString &name) { return string(rr, name); }));
        } else if (key == "kind") {
            d.kind = optionalString(r, s.kind);
        } else if (key == "duration") {
            d.duration = optionalSeconds(r, s.duration);
        } else {
            r.skipValue();
        }
        if (r.failed()) return d;
    }
    d.whole = !r.failed() && r.atEnd();
    return d;
}

} // namespace

// The fast path: no intermediate document.
std::optional<MeetingSession> pull(QByteArrayView json) {
    Read d = readSession(json);
    if (!d.whole) return std::nullopt;
    for (Field required : {d.id, d.title, d.started, d.lines, d.chat, d.summary})
        if (required != Field::Good) return std::nullopt;
    for (Field optional : {d.ended, d.attendees, d.kind, d.duration})
        if (optional == Field::Bad) return std::nullopt;
    if (d.ended == Field::Missing) d.s.endedAt.reset();
    if (d.attendees == Field::Missing) d.s.attendees.reset();
    return std::move(d.s);
}

std::optional<Recovered> recover(QByteArrayView json, const QUuid &id, const QDateTime &fallbackStart) {
    Read d = readSession(json);
    MeetingSession &s = d.s;
    // Lists keep every element that reads; a cut ends them.
    if (s.lines.isEmpty() && s.chat.isEmpty()) return std::nullopt;
    // A number cut at the end of the text reads as a shorter one.
    if (!d.whole && d.lastKey == "duration") d.duration = Field::Bad;
    if (d.id != Field::Good) s.id = id;
    if (d.title != Field::Good) s.title.clear();
    if (d.summary != Field::Good) s.summary.clear();
    if (d.ended != Field::Good) s.endedAt.reset();
    if (d.attendees != Field::Good) s.attendees.reset();
    if (d.kind != Field::Good) s.kind.reset();
    if (d.duration != Field::Good) s.duration.reset();
    if (d.started != Field::Good) {
        // The members are written in name order, so a cut among the lines loses the start: the
        // first line said is the nearest to it.
        s.startedAt = !s.lines.isEmpty() ? s.lines.first().time : s.endedAt ? *s.endedAt : fallbackStart;
    }
    return Recovered{std::move(d.s), d.skippedLines, d.skippedTurns};
}

QString problem(QByteArrayView json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        // Qt's offset can point past the last byte of a text cut short.
        if (error.offset >= json.size())
            return QStringLiteral("%1 at its end, byte %2").arg(error.errorString()).arg(json.size());
        return QStringLiteral("%1 at byte %2 of %3")
            .arg(error.errorString())
            .arg(error.offset + 1)
            .arg(json.size());
    }
    if (!document.isObject()) return QStringLiteral("not a JSON object");
    return QStringLiteral("not a session: a member is missing or of the wrong kind");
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
