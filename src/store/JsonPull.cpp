/*
 * Holds the slower paths of the pull reader: UTF-8 and escape checks, decoding, numbers and
 * skipping. The header's inline code finds where a string ends and notes whether it has escapes or
 * non-ASCII bytes; only a string with either comes here. All reading moves the one cursor `m_p`,
 * and an error goes through fail(), whose flag then stops the walk.
 */
#include "JsonPull.h"

namespace pevrix {

namespace {

// The top bit of each of eight bytes; a word with none of them set is pure ASCII.
constexpr quint64 highs = 0x8080808080808080ULL;

inline quint64 word(const char *p) {
    quint64 v;
    // memcpy reads eight bytes at any alignment, which a pointer cast may not.
    std::memcpy(&v, p, 8);
    return v;
}

bool validUtf8(QByteArrayView bytes) {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = s + bytes.size();
    while (s < end) {
        // Skips ASCII eight bytes at a time; the length test keeps the read inside the view.
        if (end - s >= 8 && !(word(reinterpret_cast<const char *>(s)) & highs)) {
            s += 8;
            continue;
        }
        const unsigned char c = *s;
        if (c < 0x80) {
            ++s;
            continue;
        }
        int more;
        quint32 cp;
        // C0 and C1 could only start overlong forms, so leads begin at C2; each branch keeps the
        // lead's payload bits.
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
        // The lead needs `more` bytes after it, so a sequence cut off by the end is refused before
        // they are read.
        if (end - s <= more) return false;
        for (int i = 1; i <= more; ++i) {
            if ((s[i] & 0xC0) != 0x80) return false;
            // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        s += more + 1;
    }
    return true;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool JsonPull::decodeKey(const Text &text, QByteArrayView &key) {
    // Only an escaped key comes here, and an escaped string keeps its U+FEFF: decode() fits keys.
    QString decoded;
    if (!decode(text, decoded)) return false;
    // `key` is only a view, so the decoded bytes live in `m_key` until the next escaped key
    // replaces them.
    m_key = decoded.toUtf8();
    key = m_key;
    return true;
}

bool JsonPull::check(const Text &text) {
    if (!text.ascii && !validUtf8(text.raw)) return fail();
    // Without an output pointer unescape() only validates, so skipping a string allocates no text.
    if (text.escaped && !unescape(text.raw, nullptr, nullptr)) return fail();
    return true;
}

bool JsonPull::decode(const Text &text, QString &out) {
    if (!text.ascii && !validUtf8(text.raw)) return fail();
    // Never more UTF-16 units than UTF-8 bytes.
    QString decoded(text.raw.size(), Qt::Uninitialized);
    QChar *end = decoded.data();
    if (text.escaped) {
        if (!unescape(text.raw, decoded.data(), &end)) return fail();
    } else {
        // Only this unescaped path drops a leading U+FEFF; `m_utf8` itself keeps it.
        end = m_utf8.appendToBuffer(end, startsWithBom(text.raw) ? text.raw.sliced(3) : text.raw);
    }
    decoded.truncate(end - decoded.constData());
    // Assigned last, so `out` is untouched when decoding fails.
    out = std::move(decoded);
    return true;
}

// Checks the escapes of valid UTF-8 text and, given `out`, writes the decoded text there.
bool JsonPull::unescape(QByteArrayView raw, QChar *out, QChar **outEnd) {
    const char *p = raw.data();
    const char *const end = p + raw.size();
    while (p < end) {
        const char *run = p;
        // Text between backslashes is converted in whole runs; the last run reaches `end`.
        p = static_cast<const char *>(std::memchr(p, '\\', size_t(end - p)));
        if (!p) p = end;
        if (out && p > run) out = m_utf8.appendToBuffer(out, QByteArrayView(run, p - run));
        if (p == end) break;
        // The reader has seen a byte after every backslash.
        const char e = p[1];
        p += 2;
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
            if (end - p < 4) return false;
            for (int k = 0; k < 4; ++k) {
                const int h = hex(p[k]);
                if (h < 0) return false;
                unit = char16_t((unit << 4) | h);
            }
            p += 4;
            break;
        default:
            return false;
        }
        if (out) *out++ = QChar(unit);
    }
    if (outEnd) *outEnd = out;
    return true;
}

bool JsonPull::number() {
    const char *const start = m_p;
    bool exponent = false;
    const auto digits = [this] {
        const char *start = m_p;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        return m_p > start;
    };
    if (m_p < m_end && *m_p == '-') ++m_p;
    // A leading zero stands alone: in "01" the number ends after "0", and the "1" fails where a
    // comma or bracket is due.
    if (m_p < m_end && *m_p == '0')
        ++m_p;
    else if (!digits())
        return fail();
    if (m_p < m_end && *m_p == '.') {
        ++m_p;
        if (!digits()) return fail();
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        exponent = true;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
        if (!digits()) return fail();
    }
    // Without an exponent, a short number is always in range; otherwise ask the conversion Qt's
    // reader uses, so both refuse the same numbers.
    if (exponent || m_p - start > 300) {
        bool ok = false;
        (void)QByteArrayView(start, m_p - start).toDouble(&ok);
        if (!ok) return fail();
    }
    return true;
}

bool JsonPull::takeNumber(double &out) {
    skipSpace();
    // False has two meanings: another kind of value comes next, or the reader has failed; failed()
    // tells them apart.
    if (m_failed || m_p >= m_end || !(*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))) return false;
    const char *const start = m_p;
    if (!number()) return false;
    out = QByteArrayView(start, m_p - start).toDouble();
    return true;
}

bool JsonPull::skipValue(int depth) {
    // Bounds the recursion, and with it the stack: a value at depth 256 is read, one at 257 fails.
    if (depth > maxDepth) return fail();
    skipSpace();
    if (m_failed || m_p >= m_end) return fail();
    switch (*m_p) {
    case '{': {
        beginObject();
        QByteArrayView key;
        while (nextKey(key))
            if (!skipValue(depth + 1)) return false;
        // The loop ends at the closing brace and on an error alike, so the flag decides.
        return !m_failed;
    }
    case '[':
        beginArray();
        while (nextElement())
            if (!skipValue(depth + 1)) return false;
        return !m_failed;
    case '"': {
        Text t;
        // A plain string needs no second pass, as the scan has already ruled out control
        // characters.
        return rawString(t) && (t.plain() || check(t));
    }
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        // Any other byte lands here, and number() refuses it unless it starts a number; this also
        // catches the "]" after a trailing comma.
        return number();
    }
}

} // namespace pevrix
