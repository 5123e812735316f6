#include "SseReader.h"

#include "store/JsonPull.h"

#include <cstring>
#include <optional>

namespace pevrix {

namespace {

// Skips eight-byte words that hold neither `a` nor `b` (the bit test may flag bytes after the
// first match, never miss one before it).
inline const char *skipPlain(const char *p, const char *end, char a, char b) {
    constexpr quint64 ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const auto zeroBytes = [](quint64 v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
        quint64 v;
        std::memcpy(&v, p, 8);
        if (zeroBytes(v ^ (ones * quint8(a))) | zeroBytes(v ^ (ones * quint8(b)))) break;
        p += 8;
    }
    return p;
}

// Answers arrive as many small JSON payloads; a general JSON parser per line costs more than the
// rest of the stream together. The pull reader walks one payload once, checks that it is valid JSON
// and picks out only the members the stream needs. Later duplicate keys overwrite earlier ones.
struct Payload {
    std::optional<QString> content; // choices[0].delta.content, when every step held
    bool hasError = false;          // "error" is an object
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
};

// A string member: set when it is a string, cleared when it is anything else.
bool optionalString(JsonPull &r, std::optional<QString> &out, int depth) {
    out.reset();
    if (!r.peek('"')) return r.skipValue(depth);
    QString text;
    if (!r.string(text)) return false;
    out = std::move(text);
    return true;
}

bool delta(JsonPull &r, std::optional<QString> &content) {
    content.reset();
    if (!r.peek('{')) return r.skipValue(2);
    r.beginObject();
    QByteArrayView key;
    while (r.nextKey(key))
        if (!(key == "content" ? optionalString(r, content, 3) : r.skipValue(3))) return false;
    return !r.failed();
}

// The content counts only when every choice is an object and the first one's delta holds text.
bool choices(JsonPull &r, std::optional<QString> &content) {
    content.reset();
    if (!r.peek('[')) return r.skipValue(0);
    bool allObjects = true;
    std::optional<QString> first;
    r.beginArray();
    for (int i = 0; r.nextElement(); ++i) {
        bool ok = true;
        if (!r.peek('{')) {
            allObjects = false;
            ok = r.skipValue(1);
        } else if (i > 0) {
            ok = r.skipValue(1);
        } else {
            r.beginObject();
            QByteArrayView key;
            while (ok && r.nextKey(key))
                ok = key == "delta" ? delta(r, first) : r.skipValue(2);
            ok = ok && !r.failed();
        }
        if (!ok) return false;
    }
    if (r.failed()) return false;
    if (allObjects && first && !first->isEmpty()) content = first;
    return true;
}

bool error(JsonPull &r, Payload &payload) {
    payload.hasError = false;
    payload.errorCode.reset();
    payload.errorMessage.reset();
    if (!r.peek('{')) return r.skipValue(0);
    payload.hasError = true;
    r.beginObject();
    QByteArrayView key;
    while (r.nextKey(key)) {
        bool ok;
        if (key == "code")
            ok = optionalString(r, payload.errorCode, 2);
        else if (key == "message")
            ok = optionalString(r, payload.errorMessage, 2);
        else
            ok = r.skipValue(2);
        if (!ok) return false;
    }
    return !r.failed();
}

// False when the payload is not one JSON object.
bool read(QByteArrayView bytes, Payload &payload) {
    JsonPull r(bytes);
    if (!r.beginObject()) return false;
    QByteArrayView key;
    while (r.nextKey(key)) {
        bool ok;
        if (key == "choices")
            ok = choices(r, payload.content);
        else if (key == "error")
            ok = error(r, payload);
        else
            ok = r.skipValue(0);
        if (!ok) return false;
    }
    return !r.failed() && r.atEnd();
}

QByteArrayView trimmed(QByteArrayView s) {
    qsizetype from = 0, to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\t'))
        ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t'))
        --to;
    return s.sliced(from, to - from);
}

} // namespace

bool SseReader::readLine(QByteArrayView line, Event &event) {
    if (!line.startsWith("data:")) return false;
    const QByteArrayView payload = trimmed(line.sliced(5));
    if (payload == "[DONE]") {
        event = {Event::Kind::Done, {}, {}};
        return true;
    }
    Payload result;
    if (!read(payload, result)) return false;
    if (result.hasError) {
        // The same fallbacks as a failed answer of status 200 would get.
        event = {Event::Kind::Failed,
                 {},
                 {result.errorCode.value_or(QStringLiteral("http_200")),
                  result.errorMessage.value_or(QStringLiteral("Pevrix server error (200)."))}};
        return true;
    }
    if (!result.content) return false;
    event = {Event::Kind::Piece, std::move(*result.content), {}};
    return true;
}

void SseReader::take(QByteArrayView line, QList<Event> &out) {
    Event event;
    if (!readLine(line, event)) return;
    if (event.kind != Event::Kind::Piece) m_ended = true;
    out.append(std::move(event));
}

QList<SseReader::Event> SseReader::feed(QByteArrayView bytes) {
    QList<Event> out;
    const char *p = bytes.data();
    const char *end = p + bytes.size();
    if (m_ended) return out;
    if (m_skipLF && p < end) {
        if (*p == '\n') ++p;
        m_skipLF = false;
    }
    while (p < end && !m_ended) {
        const char *q = skipPlain(p, end, '\n', '\r');
        while (q < end && *q != '\n' && *q != '\r')
            ++q;
        if (q == end) {
            keep(QByteArrayView(p, end - p));
            break;
        }
        const QByteArrayView rest(p, q - p);
        if (m_partial.isEmpty() && !m_overlong) {
            if (rest.size() <= kMaxLineBytes) take(rest, out);
        } else {
            keep(rest);
            if (!m_overlong) take(m_partial, out);
            m_partial.resize(0);
            m_overlong = false;
        }
        if (*q == '\r') {
            if (q + 1 == end)
                m_skipLF = true;
            else if (q[1] == '\n')
                ++q;
        }
        p = q + 1;
    }
    return out;
}

void SseReader::keep(QByteArrayView bytes) {
    if (m_overlong) return;
    if (m_partial.size() + bytes.size() > kMaxLineBytes) {
        m_partial.clear();
        m_overlong = true;
        return;
    }
    m_partial.append(bytes);
}

QList<SseReader::Event> SseReader::finish() {
    QList<Event> out;
    if (!m_ended && !m_partial.isEmpty()) take(m_partial, out);
    m_partial.clear();
    m_overlong = false;
    m_skipLF = false;
    return out;
}

} // namespace pevrix
