/*
 * Turns an answer into blocks and styled spans in stages. blocks() separates prose from fenced
 * code, normalize() rewrites line-level marks as inline marks or plain characters, and
 * inlineSpans() reads the inline marks. The parser scans once from left to right, collecting nodes
 * and remembering delimiter runs and '[' by node index. Emphasis inside a link is settled when its
 * ']' is reached, the rest at the end of the text. Marks that find no partner stay in their node's
 * text and come out as written.
 */
#include "Markdown.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>

namespace pevrix::Markdown {

namespace {

bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Strips line breaks but leaves spaces and tabs, so the first line of a code block keeps its
// indentation.
QString trimNewlines(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isNewline(text[begin]))
        ++begin;
    while (end > begin && isNewline(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString trimSpacesAndTabs(const QString &text) {
    qsizetype begin = 0, end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QList<Block> blocks(const QString &text) {
    QList<Block> out;
    // Splitting on the fence makes pieces alternate: even ones are prose, odd ones code. A fence
    // still open at the end of a streamed answer leaves an odd last piece, which already shows as
    // code.
    const QStringList pieces = text.split(QStringLiteral("```"));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i % 2 == 0) {
            const QString prose = trimNewlines(pieces[i]);
            // Empty prose is dropped but the piece index still counts it: text that starts with a
            // fence gives a code block numbered 1 and no block 0. The number of a piece therefore
            // stays the same while text is added at the end.
            if (!prose.isEmpty()) out.append({Block::Prose, i, prose});
            continue;
        }
        QStringList lines = pieces[i].split(u'\n');
        // A first line without a space is taken for the language tag: "cpp\nint x;" becomes "int
        // x;". An empty first line, left by a bare fence, goes the same way.
        if (!lines.isEmpty() && !lines.first().contains(u' ')) lines.removeFirst();
        out.append({Block::Code, i, trimNewlines(lines.join(u'\n'))});
    }
    return out;
}

QString normalize(const QString &prose) {
    static const QString rule(10, QChar(0x2500));
    QStringList lines = prose.split(u'\n');
    for (QString &line : lines) {
        // The tests run on the trimmed line, so indented marks count too. Lines that match no case
        // are kept untouched, with their own spacing.
        const QString t = trimSpacesAndTabs(line);
        // Tested before bullets and headings. Three or more of these marks make a rule, mixed ones
        // included, so "---" and "-*-" both do; "- - -" has spaces and falls through to the bullet
        // case.
        if (t.size() > 2 &&
            std::all_of(t.begin(), t.end(), [](QChar c) { return c == u'-' || c == u'_' || c == u'*'; })) {
            line = rule;
        } else if (t.startsWith(u'#')) {
            // A heading becomes bold text whatever its level: "## Plan" turns into "**Plan**",
            // which the inline parser later reads as strong. No space is required after the
            // hashes, and a line of hashes alone becomes empty, since "****" would show as four
            // stars.
            qsizetype hashes = 0;
            while (hashes < t.size() && t[hashes] == u'#')
                ++hashes;
            const QString rest = trimSpacesAndTabs(t.mid(hashes));
            line = rest.isEmpty() ? QString() : QStringLiteral("**") + rest + QStringLiteral("**");
        } else if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* "))) {
            // Leading spaces are counted on the untrimmed line to keep the nesting: "  - item"
            // becomes two spaces, a bullet and "item".
            qsizetype spaces = 0;
            while (spaces < line.size() && line[spaces] == u' ')
                ++spaces;
            line = QString(spaces, u' ') + QStringLiteral("\u2022 ") + t.mid(2);
        }
    }
    return lines.join(u'\n');
}

namespace {

bool isAsciiPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

bool isWhitespace(QChar c) {
    return c.isSpace();
}

bool isPunctuation(QChar c) {
    return isAsciiPunctuation(c) || c.isPunct() || c.isSymbol();
}

// A piece of the output in source order. Styles are bit flags added as enclosing marks are
// resolved, so one node can be strong, struck and a link at once.
struct Node {
    QString text;
    int style = 0;
    QString href;
    QChar delimiter;  // '*', '_', '~' for a delimiter run, '[' for a link opener, null for text
    int count = 0;    // delimiters left in the run
    int original = 0; // length of the run as written
    bool canOpen = false;
    bool canClose = false;
    bool active = true; // a link opener that may still become a link
};

class InlineParser {
public:
    explicit InlineParser(const QString &source)
        : s(source)
        , n(source.size()) {}

    QList<Span> run() {
        while (i < n)
            step();
        // Text after the last mark is still in the buffer and must become a node before spans()
        // reads them. The bottom of -1 lies below every node index, so all runs still open take
        // part.
        flush();
        processEmphasis(-1);
        return spans();
    }

private:
    // A reference, not a copy: the source string must outlive the parser.
    const QString &s;
    const qsizetype n;
    qsizetype i = 0;
    QString buffer;
    QList<Node> nodes;
    // Indices are added as nodes are appended, so the list stays in ascending order, which
    // firstAbove() relies on.
    QList<int> delimiters; // node indices of delimiter runs still open for matching
    QList<int> brackets;   // node indices of '[' openers

    void flush() {
        if (buffer.isEmpty()) return;
        Node node;
        node.text = buffer;
        nodes.append(node);
        buffer.clear();
    }

    // Pending text is flushed first to keep the nodes in source order. Callers get an index rather
    // than a pointer, because a growing list may move its nodes.
    int push(Node node) {
        flush();
        nodes.append(std::move(node));
        return int(nodes.size() - 1);
    }

    void step() {
        const QChar c = s[i];
        switch (c.unicode()) {
        case u'\\':
            // An escaped mark goes straight to the buffer, so it cannot start a run, a link or a
            // code span. Before any other character the backslash is kept as text.
            if (i + 1 < n && isAsciiPunctuation(s[i + 1])) {
                buffer += s[i + 1];
                i += 2;
                return;
            }
            break;
        case u'`':
            if (codeSpan()) return;
            return;
        case u'<':
            if (autolink()) return;
            break;
        case u'*':
        case u'_':
        case u'~':
            delimiterRun(c);
            return;
        case u'[': {
            Node node;
            node.text = QStringLiteral("[");
            node.delimiter = u'[';
            brackets.append(push(node));
            ++i;
            return;
        }
        case u']':
            if (closeBracket()) return;
            break;
        default:
            break;
        }
        // Reached by ordinary characters and by marks that turned out to mean nothing here, such
        // as a ']' without a link.
        buffer += c;
        ++i;
    }

    qsizetype runLength(qsizetype from, QChar c) const {
        qsizetype end = from;
        while (end < n && s[end] == c)
            ++end;
        return end - from;
    }

    // The closing run must be exactly as long as the opening one: in "``a`b``" the single backtick
    // is passed over and the content is "a`b". Without a match the whole opening run becomes text,
    // so a shorter part of it is not tried as an opener.
    bool codeSpan() {
        const qsizetype length = runLength(i, u'`');
        qsizetype search = i + length;
        while (search < n) {
            const qsizetype at = s.indexOf(u'`', search);
            if (at < 0) break;
            const qsizetype closing = runLength(at, u'`');
            if (closing == length) {
                QString content = s.mid(i + length, at - i - length);
                const bool allSpaces =
                    std::all_of(content.begin(), content.end(), [](QChar ch) { return ch == u' '; });
                // One space or line break is taken from each side, which lets code begin or end
                // with a backtick. Content made only of spaces is kept whole.
                if (content.size() >= 2 && !allSpaces &&
                    (content.front() == u' ' || content.front() == u'\n') &&
                    (content.back() == u' ' || content.back() == u'\n'))
                    content = content.mid(1, content.size() - 2);
                Node node;
                node.text = content;
                node.style = Code;
                push(node);
                i = at + closing;
                return true;
            }
            search = at + closing;
        }
        buffer += QString(length, u'`');
        i += length;
        return true;
    }

    bool autolink() {
        static const QRegularExpression uri(
            QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>\\x00-\\x1f]*$"));
        static const QRegularExpression email(QStringLiteral(
            "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?"
            "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?)*$"));
        // Checks the text up to the next '>' against the two patterns. The URI pattern needs a
        // scheme of 2 to 32 characters; a mail address gets a "mailto:" target while its text
        // stays as written. Anything else returns false and the '<' becomes plain text.
        const qsizetype close = s.indexOf(u'>', i + 1);
        if (close < 0) return false;
        const QString inside = s.mid(i + 1, close - i - 1);
        QString href;
        if (uri.match(inside).hasMatch())
            href = inside;
        else if (email.match(inside).hasMatch())
            href = QStringLiteral("mailto:") + inside;
        else
            return false;
        Node node;
        node.text = inside;
        node.style = Link;
        node.href = href;
        push(node);
        i = close + 1;
        return true;
    }

    void delimiterRun(QChar c) {
        const qsizetype length = runLength(i, c);
        // The ends of the text count as line breaks, so a run at the very start can open and one
        // at the very end can close.
        const QChar before = i > 0 ? s[i - 1] : QChar(u'\n');
        const QChar after = i + length < n ? s[i + length] : QChar(u'\n');
        // A run can open when text follows it directly and can close when text precedes it
        // directly. In "2 * 3" the star has spaces on both sides, so it does neither and stays
        // text.
        const bool left =
            !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
        const bool right =
            !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
        Node node;
        node.text = QString(length, c);
        i += length;
        if (c == u'~' && length > 2) { // only ~ and ~~ strike through
            buffer += node.text;
            return;
        }
        node.delimiter = c;
        node.count = node.original = int(length);
        if (c == u'_') {
            // Underscores inside a word both open and close by the general test, so they need
            // punctuation beside them as well. This leaves "snake_case_name" unstyled, while
            // "a*b*c" does get emphasis.
            node.canOpen = left && (!right || isPunctuation(before));
            node.canClose = right && (!left || isPunctuation(after));
        } else {
            node.canOpen = left;
            node.canClose = right;
        }
        const int index = push(node);
        if (node.canOpen || node.canClose) delimiters.append(index);
    }

    // Parses "(destination "title")" at `from`; the position after ")" and the destination.
    std::optional<std::pair<qsizetype, QString>> linkTail(qsizetype from) const {
        // The '(' must follow the ']' at once. Each failure returns nullopt without moving the
        // parser, so the text after the bracket is then read as ordinary inline text.
        if (from >= n || s[from] != u'(') return std::nullopt;
        qsizetype p = from + 1;
        auto skipSpace = [&] {
            while (p < n && (s[p] == u' ' || s[p] == u'\t' || s[p] == u'\n'))
                ++p;
        };
        skipSpace();
        QString destination;
        if (p < n && s[p] == u'<') {
            ++p;
            while (p < n && s[p] != u'>') {
                if (s[p] == u'\n' || s[p] == u'<') return std::nullopt;
                if (s[p] == u'\\' && p + 1 < n && isAsciiPunctuation(s[p + 1])) ++p;
                destination += s[p++];
            }
            if (p >= n) return std::nullopt;
            ++p;
        } else {
            // Parentheses in a bare destination must balance: "(a(b))" gives "a(b)", as the last
            // ')' is met at depth 0 and ends it.
            int depth = 0;
            while (p < n) {
                const QChar c = s[p];
                if (c.isSpace() || c.unicode() < 0x20) break;
                if (c == u'\\' && p + 1 < n && isAsciiPunctuation(s[p + 1])) {
                    destination += s[p + 1];
                    p += 2;
                    continue;
                }
                if (c == u'(') ++depth;
                if (c == u')') {
                    if (depth == 0) break;
                    --depth;
                }
                destination += c;
                ++p;
            }
            if (depth != 0) return std::nullopt;
        }
        const qsizetype beforeSpace = p;
        skipSpace();
        // A title needs white space before it. It is parsed to find the closing ')' and then
        // dropped, as a span has no place for it.
        if (p < n && p > beforeSpace && (s[p] == u'"' || s[p] == u'\'' || s[p] == u'(')) {
            const QChar close = s[p] == u'(' ? QChar(u')') : s[p];
            ++p;
            while (p < n && s[p] != close) {
                if (s[p] == u'\\' && p + 1 < n) ++p;
                ++p;
            }
            if (p >= n) return std::nullopt;
            ++p;
            skipSpace();
        }
        if (p >= n || s[p] != u')') return std::nullopt;
        return std::make_pair(p + 1, destination);
    }

    bool closeBracket() {
        if (brackets.isEmpty()) return false;
        // The opener is removed whether or not a link results, so the next ']' pairs with the
        // bracket before it. In "[a [b] c](u)" the inner pair has no target and stays text, and
        // the outer pair becomes the link.
        const int opener = brackets.takeLast();
        if (!nodes[opener].active) return false;
        const auto tail = linkTail(i + 1);
        if (!tail) return false;
        // The text before ']' must be a node by now, or the loop below would miss it and it would
        // stay outside the link.
        flush();
        // Settles the runs after the opener and removes them from the list, so a star inside the
        // link text cannot pair with one outside.
        processEmphasis(opener);
        for (int k = opener + 1; k < nodes.size(); ++k) {
            nodes[k].style |= Link;
            nodes[k].href = tail->second;
        }
        // The '[' disappears from the output, since spans() skips empty nodes.
        nodes[opener].text.clear();
        nodes[opener].delimiter = QChar();
        // No links inside links.
        for (int b : std::as_const(brackets))
            nodes[b].active = false;
        i = tail->first;
        return true;
    }

    // Pairs the runs above node `bottom`. It walks forward to each run that can close and searches
    // back for the nearest fitting opener, so inner pairs are resolved before outer ones.
    void processEmphasis(int bottom) {
        // Lowest index an opener search may reach, per (character, closer can open, length mod 3).
        std::array<int, 18> openersBottom;
        openersBottom.fill(-1);
        auto firstAbove = [&](int from) {
            int k = 0;
            while (k < delimiters.size() && delimiters[k] <= from)
                ++k;
            return k;
        };
        int current = firstAbove(bottom);
        while (current < delimiters.size()) {
            Node &closer = nodes[delimiters[current]];
            if (!closer.canClose) {
                ++current;
                continue;
            }
            const int kind = closer.delimiter == u'*' ? 0 : closer.delimiter == u'_' ? 1 : 2;
            // Three characters, two open states and three remainders give 18 slots. A closing-only
            // "_" run of four has key 1 * 6 + 0 + 1 = 7.
            const int key = kind * 6 + (closer.canOpen ? 3 : 0) + closer.original % 3;
            int found = -1;
            for (int k = current - 1; k >= 0 && delimiters[k] > bottom && delimiters[k] > openersBottom[key];
                 --k) {
                const Node &opener = nodes[delimiters[k]];
                if (opener.delimiter != closer.delimiter || !opener.canOpen || opener.count == 0) continue;
                // Tildes pair only at equal length, so "~~a~" stays text. For the others, when
                // either run could both open and close, lengths adding up to a multiple of 3 do
                // not pair unless both are multiples themselves: in "*a**b*" the inner "**" stays
                // text and the outer stars pair.
                if (kind == 2) {
                    if (opener.count != closer.count) continue;
                } else if ((opener.canClose || closer.canOpen) &&
                           (opener.original + closer.original) % 3 == 0 &&
                           !(opener.original % 3 == 0 && closer.original % 3 == 0)) {
                    continue;
                }
                found = k;
                break;
            }
            if (found < 0) {
                // Later closers with the same key would fail on the same openers, so their search
                // stops here. This keeps long rows of unmatched marks from being searched again
                // and again.
                openersBottom[key] = current > 0 ? delimiters[current - 1] : bottom;
                if (!closer.canOpen) {
                    delimiters.removeAt(current);
                } else {
                    ++current;
                }
                continue;
            }
            Node &opener = nodes[delimiters[found]];
            // Two marks are used when both sides have them, otherwise one. "***a***" first matches
            // two for strong, then the remaining one on each side for emphasis, so "a" gets both.
            const int use = kind == 2 ? closer.count : (opener.count >= 2 && closer.count >= 2 ? 2 : 1);
            const int style = kind == 2 ? Strike : use == 2 ? Strong : Emphasis;
            for (int k = delimiters[found] + 1; k < delimiters[current]; ++k)
                nodes[k].style |= style;
            opener.count -= use;
            closer.count -= use;
            opener.text.chop(use);
            closer.text.chop(use);
            // Runs between the pair can no longer match without crossing it, so they leave the
            // list and keep their text. The closer then sits at found + 1, or at `found` once a
            // used-up opener is removed, and is tried again while it has marks left.
            delimiters.remove(found + 1, current - found - 1);
            current = found + 1;
            if (opener.count == 0) {
                delimiters.removeAt(found);
                --current;
            }
            if (closer.count == 0) delimiters.removeAt(current);
        }
        delimiters.remove(firstAbove(bottom), delimiters.size() - firstAbove(bottom));
    }

    QList<Span> spans() const {
        QList<Span> out;
        for (const Node &node : nodes) {
            // Used-up marks have become empty nodes. Skipping them lets neighbours with equal
            // style and target merge into one span.
            if (node.text.isEmpty()) continue;
            if (!out.isEmpty() && out.back().style == node.style && out.back().href == node.href)
                out.back().text += node.text;
            else
                out.append({node.text, node.style, node.href});
        }
        return out;
    }
};

} // namespace

// Each call takes a new parser, since one that has run keeps its position and nodes.
QList<Span> inlineSpans(const QString &text) {
    return InlineParser(text).run();
}

QString plainText(const QList<Span> &spans) {
    QString out;
    for (const Span &span : spans)
        out += span.text;
    return out;
}

} // namespace pevrix::Markdown
