#include "SessionJson.h"

#include "RecordJson.h"

#include <QStringDecoder>
#include <cstring>

namespace pevrix::SessionJson {

namespace {

// A pull reader over UTF-8 JSON text. Any syntax error sets `failed` and every later call fails.
class Reader {
public:
    explicit Reader(QByteArrayView json)
        : m_p(json.data())
        , m_end(json.data() + json.size()) {}

    bool failed() const { return m_failed; }
    bool fail() {
        m_failed = true;
        return false;
    }

    bool atEnd() {
        skipSpace();
        return !m_failed && m_p == m_end;
    }

    // '{' then, call after call, each key until the closing '}'.
    bool beginObject() { return expect('{') && (m_first = true); }
    bool nextKey(QByteArrayView &key) {
        if (!nextMember('}')) return false;
        bool plain = false;
        if (!rawString(key, plain)) return false;
        if (!plain) {
            QString text;
            if (!unescape(key, text)) return false;
            m_key = text.toUtf8();
            key = m_key;
        }
        return expect(':');
    }
    bool beginArray() { return expect('[') && (m_first = true); }
    bool nextElement() { return nextMember(']'); }

    bool peekNull() {
        skipSpace();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            return true;
        }
        return false;
    }

    bool peekString() {
        skipSpace();
        return m_p < m_end && *m_p == '"';
    }

    // The bytes between the quotes; `plain` when they hold neither escapes nor non-ASCII bytes.
    bool rawString(QByteArrayView &raw, bool &plain) {
        skipSpace();
        if (!expect('"')) return false;
        // A local cursor: the compiler cannot keep a member in a register across char reads.
        const char *p = m_p;
        const char *const end = m_end;
        plain = true;
        while (p < end) {
            const uchar c = uchar(*p);
            if (c == '"') break;
            if (c < 0x20) return fail();
            if (c == '\\') {
                plain = false;
                if (++p >= end) return fail();
            } else if (c >= 0x80) {
                plain = false;
            }
            ++p;
        }
        if (p >= end) return fail();
        raw = QByteArrayView(m_p, p - m_p);
        m_p = p + 1;
        return true;
    }

    bool string(QString &out) {
        QByteArrayView raw;
        bool plain = false;
        if (!rawString(raw, plain)) return false;
        if (plain) {
            out = QString::fromLatin1(raw);
            return true;
        }
        return unescape(raw, out);
    }

    // A string as ASCII or Latin-1 text for parsing: the raw bytes when plain, else decoded.
    template <typename Parse> auto parsed(Parse parse) -> decltype(parse(QStringView())) {
        QByteArrayView raw;
        bool plain = false;
        if (!rawString(raw, plain)) return {};
        if (plain) return parse(QLatin1StringView(raw));
        QString text;
        if (!unescape(raw, text)) return {};
        return parse(QStringView(text));
    }

    bool boolean(bool &out) {
        skipSpace();
        if (literal("true")) return out = true, true;
        if (literal("false")) return out = false, true;
        return fail();
    }

    bool skipValue(int depth = 0) {
        if (depth > 256) return fail();
        skipSpace();
        if (m_p >= m_end) return fail();
        switch (*m_p) {
        case '{': {
            beginObject();
            QByteArrayView key;
            while (nextKey(key))
                if (!skipValue(depth + 1)) return false;
            return !m_failed;
        }
        case '[':
            beginArray();
            while (nextElement())
                if (!skipValue(depth + 1)) return false;
            return !m_failed;
        case '"': {
            QString s;
            return string(s);
        }
        case 't':
            return literal("true") || fail();
        case 'f':
            return literal("false") || fail();
        case 'n':
            return literal("null") || fail();
        default:
            return number();
        }
    }

private:
    void skipSpace() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool expect(char c) {
        skipSpace();
        if (m_failed || m_p >= m_end || *m_p != c) return fail();
        ++m_p;
        return true;
    }
    bool literal(const char *word) {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0) return false;
        m_p += n;
        return true;
    }
    // Before each member of an object or array: false at the closing bracket (consumed) or on error.
    bool nextMember(char close) {
        if (m_failed) return false;
        skipSpace();
        if (m_p >= m_end) return fail();
        if (*m_p == close) {
            ++m_p;
            m_first = false;
            return false;
        }
        if (!m_first && !expect(',')) return false;
        m_first = false;
        return true;
    }
    bool digits() {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    }
    bool number() {
        if (m_p < m_end && *m_p == '-') ++m_p;
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (!digits())
            return fail();
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits()) return fail();
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return fail();
        }
        return true;
    }
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool unescape(QByteArrayView raw, QString &out) {
        QByteArray utf8;
        utf8.reserve(raw.size());
        QString text;
        const auto flush = [&] {
            if (utf8.isEmpty()) return true;
            text += m_utf8.decode(utf8);
            utf8.clear();
            return !m_utf8.hasError();
        };
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            const char e = raw[++i];
            const char *simple = "\"\\/bfnrt";
            const char *mapped = "\"\\/\b\f\n\r\t";
            if (const char *at = std::strchr(simple, e); at && e) {
                utf8 += mapped[at - simple];
                continue;
            }
            if (e != 'u' || i + 4 >= raw.size()) return fail();
            int unit = 0;
            for (int k = 1; k <= 4; ++k) {
                const int h = hex(raw[i + k]);
                if (h < 0) return fail();
                unit = unit * 16 + h;
            }
            i += 4;
            if (!flush()) return fail();
            text += QChar(char16_t(unit));
        }
        if (!flush()) return fail();
        out = text;
        return true;
    }

    const char *m_p;
    const char *m_end;
    bool m_failed = false;
    bool m_first = false;
    QByteArray m_key; // an escaped key, decoded
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

bool uuid(Reader &r, QUuid &out) {
    const auto id = r.parsed([](auto text) { return RecordJson::parseUuid(text); });
    if (!id) return r.fail();
    out = *id;
    return true;
}

bool date(Reader &r, QDateTime &out) {
    const auto d = r.parsed([](auto text) { return RecordJson::parseDate(text); });
    if (!d) return r.fail();
    out = *d;
    return true;
}

bool optionalString(Reader &r, std::optional<QString> &out) {
    if (r.peekNull()) {
        out.reset();
        return true;
    }
    QString s;
    if (!r.string(s)) return false;
    out = s;
    return true;
}

bool line(Reader &r, TranscriptLine &out) {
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

bool turn(Reader &r, SavedTurn &out) {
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

template <typename T, typename F> bool list(Reader &r, QList<T> &out, F element) {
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
    Reader r(json);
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
            if (r.peekNull())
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
            if (r.peekNull())
                s.attendees.reset();
            else
                ok =
                    list(r, s.attendees.emplace(), [](Reader &rr, QString &name) { return rr.string(name); });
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
