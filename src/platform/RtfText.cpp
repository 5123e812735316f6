/*
 * Extracts text from RTF in one pass over the bytes, with a stack of groups for the state that
 * braces open and close. Plain and hexadecimal bytes collect in a buffer until something else has
 * to be written, the code page changes or the input ends, and are then decoded together. Control
 * words either write characters, change the state of the current group or are dropped.
 * toPlainText() checks the signature before a Reader is made, and a Reader is good for one run.
 */
#include "RtfText.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace pevrix::RtfText {

namespace {

// Bytes 0x80..0x9F of Windows code page 1252; the rest is Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Control words that stand for one character.
struct Character {
    const char *word;
    char16_t unit;
};
constexpr Character kCharacters[] = {{"emdash", 0x2014},    {"endash", 0x2013},  {"bullet", 0x2022},
                                     {"lquote", 0x2018},    {"rquote", 0x2019},  {"ldblquote", 0x201C},
                                     {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002}};

// Destinations whose content is not document text.
constexpr const char *kSkipped[] = {"fonttbl",      "colortbl",  "stylesheet",
                                    "info",         "pict",      "object",
                                    "header",       "headerl",   "headerr",
                                    "headerf",      "footer",    "footerl",
                                    "footerr",      "footerf",   "footnote",
                                    "fldinst",      "themedata", "datastore",
                                    "latentstyles", "listtable", "listoverridetable",
                                    "rsidtbl",      "generator", "xmlnstbl",
                                    "filetbl",      "revtbl",    "bkmkstart",
                                    "bkmkend",      "mmathPr",   "colorschememapping",
                                    "pgdsctbl",     "listtext",  "pntext",
                                    "pntxta",       "pntxtb",    "annotation",
                                    "atnid",        "atnauthor"};

// State that ends with its group: an opening brace copies the enclosing group's values and a
// closing one drops the copy, so everything nested in a skipped destination is skipped as well.
struct Group {
    bool skip = false;
    int unicodeSkip = 1; // \ucN: fallback characters after each \uN
};

class Reader {
public:
    explicit Reader(const QByteArray &data)
        : m_data(data) {}

    QString run() {
        // The base group stands for the text outside all braces. It is never popped, even by
        // surplus closing braces, so m_groups.back() is valid throughout.
        m_groups.push_back({});
        while (m_pos < m_data.size()) {
            const char c = m_data[m_pos++];
            if (c == '{') {
                m_groups.push_back(m_groups.back());
                // Fallback text doesn't reach across a brace, so what is left of the skip is
                // forgotten here and at a closing brace.
                m_pendingSkip = 0;
            } else if (c == '}') {
                if (m_groups.size() > 1) m_groups.pop_back();
                m_pendingSkip = 0;
            } else if (c == '\\') {
                control();
            } else if (c == '\r' || c == '\n') {
                // Raw line breaks only lay out the RTF source; the text's own breaks come as
                // control words or escaped line ends.
                continue;
            } else {
                byte(uchar(c));
            }
        }
        flushBytes();
        return m_out;
    }

private:
    bool skipping() const { return m_groups.back().skip; }

    // One character of fallback text after \uN counts against the pending skip.
    bool consumedByFallback() {
        if (m_pendingSkip <= 0) return false;
        --m_pendingSkip;
        return true;
    }

    void byte(uchar b) {
        // The fallback test comes first because it counts the byte off the pending skip, even
        // inside a skipped group.
        if (consumedByFallback() || skipping()) return;
        m_bytes.append(char(b));
    }

    void text(const QString &s) {
        if (skipping()) return;
        // Bytes collected earlier stand before `s` in the document, so they have to be written
        // first.
        flushBytes();
        m_out += s;
    }

    // Decoding waits for a whole run because a character may take several bytes in some code
    // pages, each written as its own escape. Without a usable decoder the bytes are read as code
    // page 1252.
    void flushBytes() {
        if (m_bytes.isEmpty()) return;
        if (m_codePage == 1252 || !m_decoder.isValid()) {
            for (char ch : std::as_const(m_bytes)) {
                // Through uchar, since a plain char may be negative from 0x80 up and would miss
                // the table: 0x93 becomes index 0x13, entry 19.
                const uchar b = uchar(ch);
                m_out += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
            }
        } else {
            m_out += m_decoder.decode(m_bytes);
        }
        m_bytes.clear();
    }

    // Entered just after a backslash. A character that isn't a letter is a symbol by itself;
    // letters form a word, optionally followed by a signed number and one space.
    void control() {
        if (m_pos >= m_data.size()) return;
        const char c = m_data[m_pos];
        if (!std::isalpha(uchar(c))) {
            ++m_pos;
            symbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_data.size() && std::isalpha(uchar(m_data[m_pos])))
            ++m_pos;
        const QByteArray word = m_data.mid(start, m_pos - start);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        if (m_pos < m_data.size() && m_data[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        // Ten digits at most keep `param` well inside a long long; further digits are left in the
        // input as text.
        while (m_pos < m_data.size() && std::isdigit(uchar(m_data[m_pos])) && digits < 10) {
            param = param * 10 + (m_data[m_pos++] - '0');
            hasParam = true;
            ++digits;
        }
        if (negative) param = -param;
        if (m_pos < m_data.size() && m_data[m_pos] == ' ') ++m_pos; // the delimiter belongs to the word
        controlWord(word, hasParam, param);
    }

    void symbol(char c) {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // An escaped backslash or brace is one character of text, so it can also serve as
            // fallback.
            if (!consumedByFallback()) text(QString(QLatin1Char(c)));
            break;
        case '~':
            text(QString(QChar(0x00A0)));
            break;
        case '_':
            text(QString(QChar(0x2011)));
            break;
        case '-':
            break; // optional hyphen
        case '*':
            // Marks a destination that readers may ignore if they don't know it; here the group's
            // remaining content is dropped whatever word follows.
            m_groups.back().skip = true;
            break;
        case '\'': {
            if (m_pos + 2 > m_data.size()) return;
            bool ok = false;
            const int value = m_data.mid(m_pos, 2).toInt(&ok, 16);
            m_pos += 2;
            // Goes through byte() so that the escape joins its neighbours for decoding and counts
            // as one fallback character.
            if (ok) byte(uchar(value));
            break;
        }
        case '\r':
        case '\n':
            text(QStringLiteral("\n"));
            break; // same as \par
        default:
            break;
        }
    }

    void controlWord(const QByteArray &w, bool hasParam, long long param) {
        if (w == "par" || w == "line" || w == "row" || w == "page" || w == "sect") {
            text(QStringLiteral("\n"));
        } else if (w == "tab" || w == "cell") {
            text(QStringLiteral("\t"));
        } else if (w == "u" && hasParam) {
            // RTF writes the number as a signed 16-bit value: -3913 + 65536 = 61623, or U+F0B7.
            // Characters beyond 16 bits come as two such words, whose units form a surrogate pair
            // in the output.
            const char16_t unit = char16_t(param < 0 ? param + 65536 : param);
            text(QString(QChar(unit)));
            m_pendingSkip = m_groups.back().unicodeSkip;
        } else if (w == "uc" && hasParam) {
            m_groups.back().unicodeSkip = int(std::max(0LL, std::min(param, 16LL)));
        } else if (w == "ansicpg" && hasParam) {
            // The bytes collected so far belong to the old code page and must be decoded before
            // the decoder is replaced.
            flushBytes();
            m_codePage = int(param);
            m_decoder = QStringDecoder(QStringLiteral("windows-%1").arg(param).toLatin1().constData());
        } else if (w == "bin" && hasParam) {
            // The raw data may hold braces and backslashes, so it is jumped over unread. The
            // length is clamped to what remains, which keeps m_pos inside the data.
            m_pos += qsizetype(std::max(0LL, std::min<long long>(param, m_data.size() - m_pos)));
        } else if (const auto c = std::find_if(std::begin(kCharacters), std::end(kCharacters),
                                               [&](const Character &ch) { return w == ch.word; });
                   c != std::end(kCharacters)) {
            text(QString(QChar(c->unit)));
        } else {
            for (const char *d : kSkipped)
                if (w == d) {
                    m_groups.back().skip = true;
                    break;
                }
            return; // other words only format
        }
    }

    // Only a reference: the bytes must outlive the Reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
    std::vector<Group> m_groups;
    int m_pendingSkip = 0;
    int m_codePage = 1252;
    QStringDecoder m_decoder;
    QByteArray m_bytes;
    QString m_out;
};

} // namespace

std::optional<QString> toPlainText(const QByteArray &rtf) {
    qsizetype start = 0;
    while (start < rtf.size() && std::isspace(uchar(rtf[start])))
        ++start;
    // White space before the signature is tolerated, anything else is not.
    if (!rtf.mid(start, 5).startsWith("{\\rtf")) return std::nullopt;
    // The temporary copy lives until the end of this statement, which is as long as the Reader
    // refers to it.
    return Reader(rtf.mid(start)).run();
}

} // namespace pevrix::RtfText
