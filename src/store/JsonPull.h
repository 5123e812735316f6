#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <array>
#include <cstring>

namespace pevrix {

// A strict pull reader over UTF-8 JSON text. It builds no document: the caller walks the members
// it knows and skips the rest, which is what makes large session files and streamed answers cheap
// to read. Strings must be valid UTF-8 without raw control characters and use only the standard
// escapes (\u units are taken as they stand, surrogate pairs included); numbers follow the JSON
// grammar and must fit a double (as for Qt's reader: no overflow, no non-zero value that rounds to
// zero); nesting deeper than `maxDepth` below a skipped value is refused. Any error sets
// `failed()` and every later call fails. Duplicate keys are all reported, in order.
//
// Where Qt's JSON reader reads a text differently from the letter of JSON, this reader reads it as
// Qt does, so a record means the same through either: a string value written without any escape
// loses one raw U+FEFF at its start, as a byte order mark; written with an escape anywhere, it keeps
// it. Keys keep it always (Qt looks keys up as written).
class JsonPull {
public:
    static constexpr int maxDepth = 256;

    explicit JsonPull(QByteArrayView json)
        : m_p(json.data())
        , m_end(json.data() + json.size()) {}

    bool failed() const { return m_failed; }
    bool fail() {
        m_failed = true;
        return false;
    }

    // Only whitespace is left.
    bool atEnd() {
        skipSpace();
        return !m_failed && m_p == m_end;
    }

    // The next value starts with `c`; nothing is read.
    bool peek(char c) {
        skipSpace();
        return !m_failed && m_p < m_end && *m_p == c;
    }

    // '{' then, call after call, each key until the closing '}'. The key stays valid until the next
    // key is read.
    bool beginObject() { return expect('{') && (m_first = true); }
    bool nextKey(QByteArrayView &key) {
        if (!nextMember('}')) return false;
        Text t;
        if (!rawString(t)) return false;
        key = t.raw;
        if (t.escaped) {
            if (!decodeKey(t, key)) return false;
        } else if (!t.ascii && !check(t)) {
            return false;
        }
        return expect(':');
    }
    bool beginArray() { return expect('[') && (m_first = true); }
    bool nextElement() { return nextMember(']'); }

    // Reads a number when one comes next; anything else is left unread.
    [[nodiscard]] bool takeNumber(double &out);

    // Reads a null when one comes next.
    [[nodiscard]] bool takeNull() {
        skipSpace();
        if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
            m_p += 4;
            return true;
        }
        return false;
    }

    bool string(QString &out) {
        Text t;
        if (!rawString(t)) return false;
        if (t.plain()) {
            out = QString::fromLatin1(t.raw);
            return true;
        }
        return decode(t, out);
    }

    // A string handed to `parse` as ASCII or Latin-1 text: the raw bytes when plain, else decoded.
    template <typename Parse> auto parsed(Parse parse) -> decltype(parse(QStringView())) {
        Text t;
        if (!rawString(t)) return {};
        if (t.plain()) return parse(QLatin1StringView(t.raw));
        QString text;
        if (!decode(t, text)) return {};
        return parse(QStringView(text));
    }

    // Reads one value of any kind; `depth` is how deep it already sits below where the count starts.
    bool skipValue(int depth = 0);

private:
    // The bytes between a string's quotes.
    struct Text {
        QByteArrayView raw;
        bool escaped = false;
        bool ascii = true;
        bool plain() const { return ascii && !escaped; }
    };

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
    // Before each member of an object or array: false at the closing bracket (read) or on error.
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

    // Bytes that end a plain ASCII run inside a string.
    static constexpr std::array<bool, 256> stringStops = [] {
        std::array<bool, 256> stops{};
        for (int c = 0; c < 256; ++c)
            stops[size_t(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
        return stops;
    }();

    // Finds the end of a string; what it holds is checked when it is decoded or skipped.
    bool rawString(Text &out) {
        if (!expect('"')) return false;
        // A local cursor: the compiler cannot keep a member in a register across char reads.
        const char *p = m_p;
        const char *const end = m_end;
        bool ascii = true, escaped = false;
        for (;;) {
            while (p < end && !stringStops[uchar(*p)])
                ++p;
            if (p >= end) return fail();
            const uchar c = uchar(*p);
            if (c == '"') break;
            if (c < 0x20) return fail();
            if (c == '\\') {
                escaped = true;
                if (++p >= end) return fail();
            } else {
                ascii = false;
            }
            ++p;
        }
        out.raw = QByteArrayView(m_p, p - m_p);
        out.ascii = ascii;
        out.escaped = escaped;
        m_p = p + 1;
        return true;
    }
    static bool startsWithBom(QByteArrayView raw) { return raw.startsWith("\xEF\xBB\xBF"); }
    // Check the UTF-8 and the escapes of a string that is not plain; the first two decode it too.
    bool decodeKey(const Text &text, QByteArrayView &key);
    bool decode(const Text &text, QString &out);
    bool check(const Text &text);
    bool unescape(QByteArrayView raw, QChar *out, QChar **outEnd);
    template <size_t N> bool literal(const char (&word)[N]) {
        if (size_t(m_end - m_p) < N - 1 || std::memcmp(m_p, word, N - 1) != 0) return fail();
        m_p += N - 1;
        return true;
    }
    bool number();

    const char *m_p;
    const char *m_end;
    bool m_failed = false;
    bool m_first = false;
    QByteArray m_key; // an escaped key, decoded
    // Keeps a leading U+FEFF: inside a string it is text, not a byte order mark.
    QStringDecoder m_utf8{QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

} // namespace pevrix
