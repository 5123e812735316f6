#include "SessionJson.h"

#include "JsonPull.h"
#include "RecordJson.h"

namespace pevrix::SessionJson {

namespace {

bool uuid(JsonPull &r, QUuid &out) {
    const auto id = r.parsed([](auto text) { return RecordJson::parseUuid(text); });
    if (!id) return r.fail();
    out = *id;
    return true;
}

bool date(JsonPull &r, QDateTime &out) {
    const auto d = r.parsed([](auto text) { return RecordJson::parseDate(text); });
    if (!d) return r.fail();
    out = *d;
    return true;
}

bool optionalString(JsonPull &r, std::optional<QString> &out) {
    if (r.takeNull()) {
        out.reset();
        return true;
    }
    QString s;
    if (!r.string(s)) return false;
    out = s;
    return true;
}

bool line(JsonPull &r, TranscriptLine &out) {
    if (!r.beginObject()) return false;
    bool id = false, speaker = false, text = false, time = false;
    QByteArrayView key;
    while (r.nextKey(key)) {
        bool ok = true;
        if (key == "id")
            ok = id = uuid(r, out.id);
        else if (key == "speaker")
            ok = speaker = r.string(out.speaker);
        else if (key == "text")
            ok = text = r.string(out.text);
        else if (key == "time")
            ok = time = date(r, out.time);
        else if (key == "translation")
            ok = optionalString(r, out.translation);
        else
            ok = r.skipValue();
        if (!ok) return false;
    }
    return !r.failed() && id && speaker && text && time;
}

bool turn(JsonPull &r, SavedTurn &out) {
    if (!r.beginObject()) return false;
    bool question = false, answer = false;
    QByteArrayView key;
    while (r.nextKey(key)) {
        bool ok = true;
        if (key == "question")
            ok = question = r.string(out.question);
        else if (key == "answer")
            ok = answer = r.string(out.answer);
        else
            ok = r.skipValue();
        if (!ok) return false;
    }
    return !r.failed() && question && answer;
}

template <typename T, typename F> bool list(JsonPull &r, QList<T> &out, F element) {
    out.clear();
    if (!r.beginArray()) return false;
    while (r.nextElement()) {
        T item;
        if (!element(r, item)) return false;
        out.append(std::move(item));
    }
    return !r.failed();
}

} // namespace

std::optional<MeetingSession> decode(QByteArrayView json) {
    JsonPull r(json);
    MeetingSession s;
    if (!r.beginObject()) return std::nullopt;
    bool id = false, title = false, started = false, lines = false, chat = false, summary = false;
    QByteArrayView key;
    while (r.nextKey(key)) {
        bool ok = true;
        if (key == "id") {
            ok = id = uuid(r, s.id);
        } else if (key == "title") {
            ok = title = r.string(s.title);
        } else if (key == "startedAt") {
            ok = started = date(r, s.startedAt);
        } else if (key == "endedAt") {
            if (r.takeNull())
                s.endedAt.reset();
            else
                ok = date(r, s.endedAt.emplace());
        } else if (key == "lines") {
            ok = lines = list(r, s.lines, line);
        } else if (key == "chat") {
            ok = chat = list(r, s.chat, turn);
        } else if (key == "summary") {
            ok = summary = r.string(s.summary);
        } else if (key == "attendees") {
            if (r.takeNull())
                s.attendees.reset();
            else
                ok = list(r, s.attendees.emplace(),
                          [](JsonPull &rr, QString &name) { return rr.string(name); });
        } else if (key == "kind") {
            ok = optionalString(r, s.kind);
        } else {
            ok = r.skipValue();
        }
        if (!ok) return std::nullopt;
    }
    if (r.failed() || !r.atEnd() || !id || !title || !started || !lines || !chat || !summary)
        return std::nullopt;
    return s;
}

} // namespace pevrix::SessionJson
