#include "SseReader.h"

#include <array>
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

// Bytes that end a plain run inside a JSON string: the quote, the backslash and control bytes.
constexpr auto stringStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c)
        stops[size_t(c)] = true;
    stops['"'] = stops['\\'] = true;
    return stops;
}();

// Answers arrive as many small JSON payloads; a general JSON parser per line costs more than the
// rest of the stream together. This strict reader walks one payload once, checks that it is valid
// JSON and picks out only the members the stream needs.
class Payload {
public:
    explicit Payload(QByteArrayView bytes)
        : m_p(bytes.data())
        , m_end(bytes.data() + bytes.size()) {}

    struct Result {
        std::optional<QString> content; // choices[0].delta.content, when every step held
        bool hasError = false;          // "error" is an object
        std::optional<QString> errorCode;
        std::optional<QString> errorMessage;
    };

    // False when the payload is not one JSON object.
    bool read(Result &result) {
        if (!validUtf8()) return false;
        space();
        if (!object([&](QByteArrayView key) {
                if (key == "choices") return choices(result.content);
                if (key == "error") return error(result);
                return value(0);
            }))
            return false;
        space();
        return m_p == m_end;
    }

private:
    static constexpr int maxDepth = 256;

    bool validUtf8() const {
        const auto *s = reinterpret_cast<const unsigned char *>(m_p);
        const auto *end = reinterpret_cast<const unsigned char *>(m_end);
        while (s < end) {
            if (end - s >= 8) {
                quint64 word;
                std::memcpy(&word, s, 8);
                if (!(word & 0x8080808080808080ULL)) {
                    s += 8;
                    continue;
                }
            }
            const unsigned char c = *s;
            if (c < 0x80) {
                ++s;
                continue;
            }
            int more;
            quint32 cp;
            if (c >= 0xC2 && c <= 0xDF) {
                more = 1;
                cp = c & 0x1F;
            } else if (c >= 0xE0 && c <= 0xEF) {
                more = 2;
                cp = c & 0x0F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                more = 3;
                cp = c & 0x07;
            } else {
                return false;
            }
            if (end - s <= more) return false;
            for (int i = 1; i <= more; ++i) {
                if ((s[i] & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (s[i] & 0x3F);
            }
            if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
                return false;
            s += more + 1;
        }
        return true;
    }

    void space() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool peek(char c) {
        space();
        return m_p < m_end && *m_p == c;
    }
    bool eat(char c) {
        if (!peek(c)) return false;
        ++m_p;
        return true;
    }

    // Calls `member` with each key, positioned at its value; later duplicates overwrite earlier ones.
    template <typename Member> bool object(Member member, int depth = 0) {
        if (depth > maxDepth || !eat('{')) return false;
        if (eat('}')) return true;
        QByteArray keyBuffer;
        for (;;) {
            space();
            QByteArrayView key;
            if (!keyView(key, keyBuffer) || !eat(':')) return false;
            if (!member(key)) return false;
            if (eat(',')) continue;
            return eat('}');
        }
    }

    template <typename Element> bool array(Element element, int depth) {
        if (depth > maxDepth || !eat('[')) return false;
        if (eat(']')) return true;
        for (int i = 0;; ++i) {
            if (!element(i)) return false;
            if (eat(',')) continue;
            return eat(']');
        }
    }

    bool choices(std::optional<QString> &content) {
        content.reset();
        if (!peek('[')) return value(0);
        bool allObjects = true;
        std::optional<QString> first;
        const bool ok = array(
            [&](int i) {
                if (!peek('{')) {
                    allObjects = false;
                    return value(1);
                }
                if (i > 0) return value(1);
                return object([&](QByteArrayView key) { return key == "delta" ? delta(first) : value(2); },
                              1);
            },
            0);
        if (ok && allObjects && first && !first->isEmpty()) content = first;
        return ok;
    }

    bool delta(std::optional<QString> &content) {
        content.reset();
        if (!peek('{')) return value(2);
        return object(
            [&](QByteArrayView key) {
                if (key != "content") return value(3);
                if (!peek('"')) {
                    content.reset();
                    return value(3);
                }
                QString text;
                if (!string(&text)) return false;
                content = std::move(text);
                return true;
            },
            2);
    }

    bool error(Payload::Result &result) {
        result.hasError = false;
        result.errorCode.reset();
        result.errorMessage.reset();
        if (!peek('{')) return value(0);
        result.hasError = true;
        return object(
            [&](QByteArrayView key) {
                const bool isCode = key == "code", isMessage = key == "message";
                if (!isCode && !isMessage) return value(2);
                auto &field = isCode ? result.errorCode : result.errorMessage;
                field.reset();
                if (!peek('"')) return value(2);
                QString text;
                if (!string(&text)) return false;
                field = std::move(text);
                return true;
            },
            1);
    }

    bool value(int depth) {
        space();
        if (m_p == m_end || depth > maxDepth) return false;
        switch (*m_p) {
        case '{':
            return object([&](QByteArrayView) { return value(depth + 1); }, depth);
        case '[':
            return array([&](int) { return value(depth + 1); }, depth);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool literal(const char *word) {
        const auto n = qsizetype(std::strlen(word));
        if (m_end - m_p < n || std::memcmp(m_p, word, size_t(n)) != 0) return false;
        m_p += n;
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
            return false;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (!digits()) return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digits()) return false;
        }
        return true;
    }

    // A key without escapes is compared in place; one with escapes is decoded into `buffer`.
    bool keyView(QByteArrayView &key, QByteArray &buffer) {
        const char *start = m_p + 1;
        const char *before = m_p;
        if (!string(nullptr)) return false;
        if (!m_escaped) {
            key = QByteArrayView(start, m_p - 1 - start);
            return true;
        }
        m_p = before;
        QString decoded;
        if (!string(&decoded)) return false;
        buffer = decoded.toUtf8();
        key = buffer;
        return true;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool unicodeEscape(char16_t &unit) {
        if (m_end - m_p < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(m_p[i]);
            if (h < 0) return false;
            unit = char16_t((unit << 4) | h);
        }
        m_p += 4;
        return true;
    }

    void plainRun() {
        while (m_p < m_end && !stringStops[static_cast<unsigned char>(*m_p)])
            ++m_p;
    }

    // Reads a string at the cursor; decodes it into `out` when given.
    bool string(QString *out) {
        if (m_p == m_end || *m_p != '"') return false;
        ++m_p;
        const char *run = m_p;
        m_escaped = false;
        plainRun();
        auto flush = [&] {
            if (out && m_p > run) out->append(QString::fromUtf8(run, m_p - run));
        };
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                flush();
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                ++m_p;
                plainRun();
                continue;
            }
            m_escaped = true;
            flush();
            if (++m_p == m_end) return false;
            const char e = *m_p++;
            char16_t unit = 0;
            switch (e) {
            case '"':
                unit = u'"';
                break;
            case '\\':
                unit = u'\\';
                break;
            case '/':
                unit = u'/';
                break;
            case 'b':
                unit = u'\b';
                break;
            case 'f':
                unit = u'\f';
                break;
            case 'n':
                unit = u'\n';
                break;
            case 'r':
                unit = u'\r';
                break;
            case 't':
                unit = u'\t';
                break;
            case 'u':
                if (!unicodeEscape(unit)) return false;
                break;
            default:
                return false;
            }
            if (out) out->append(QChar(unit));
            run = m_p;
        }
        return false;
    }

    const char *m_p;
    const char *m_end;
    bool m_escaped = false; // the last string read held an escape
};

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
    Payload::Result result;
    if (!Payload(payload).read(result)) return false;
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
            m_partial.append(p, end - p);
            break;
        }
        if (m_partial.isEmpty()) {
            take(QByteArrayView(p, q - p), out);
        } else {
            m_partial.append(p, q - p);
            take(m_partial, out);
            m_partial.resize(0);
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

QList<SseReader::Event> SseReader::finish() {
    QList<Event> out;
    if (!m_ended && !m_partial.isEmpty()) take(m_partial, out);
    m_partial.clear();
    m_skipLF = false;
    return out;
}

} // namespace pevrix
