#include "Markdown.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace pevrix::Markdown {

namespace {

bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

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
    // Every later step, and the document that shows the text, reads "\n" as the line end.
    QString source = text;
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QList<Block> out;
    const QStringList pieces = source.split(QStringLiteral("```"));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i % 2 == 0) {
            const QString prose = trimNewlines(pieces[i]);
            if (!prose.isEmpty()) out.append({Block::Prose, i, prose});
            continue;
        }
        QStringList lines = pieces[i].split(u'\n');
        if (!lines.isEmpty() && !lines.first().contains(u' ')) lines.removeFirst();
        out.append({Block::Code, i, trimNewlines(lines.join(u'\n'))});
    }
    return out;
}

QString normalize(const QString &prose) {
    static const QString rule(10, QChar(0x2500));
    QStringList lines = prose.split(u'\n');
    for (QString &line : lines) {
        const QString t = trimSpacesAndTabs(line);
        if (t.size() > 2 &&
            std::all_of(t.begin(), t.end(), [](QChar c) { return c == u'-' || c == u'_' || c == u'*'; })) {
            line = rule;
        } else if (t.startsWith(u'#')) {
            qsizetype hashes = 0;
            while (hashes < t.size() && t[hashes] == u'#')
                ++hashes;
            const QString rest = trimSpacesAndTabs(t.mid(hashes));
            line = rest.isEmpty() ? QString() : QStringLiteral("**") + rest + QStringLiteral("**");
        } else if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* "))) {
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

// Spaces, tabs and line breaks between the parts of a link's "(…)".
bool isLinkSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n';
}

// Where a bare link destination ends.
bool endsDestination(QChar c) {
    return c.isSpace() || c.unicode() < 0x20;
}

struct Node {
    QString text;
    int style = 0;
    QChar delimiter;  // '*', '_', '~' for a delimiter run, null for text
    int count = 0;    // delimiters left in the run
    int original = 0; // length of the run as written
    bool canOpen = false;
    bool canClose = false;
    int prev = -1, next = -1; // neighbours in the list of delimiter runs open for matching
};

// A style given to every node in [from, to).
struct Range {
    int from, to, style;
    QString href;
};

// One left-to-right pass. Every look-ahead is either bounded by the next character that would
// also start one (autolinks, link destinations in <>, titles) or answered from tables built once
// per text (code span closers, bare link destinations), so the work is linear in the text's
// length whatever it holds: an answer still streaming in is parsed again at every piece.
class InlineParser {
public:
    explicit InlineParser(const QString &source)
        : s(source)
        , n(source.size()) {}

    QList<Span> run() {
        while (i < n)
            step();
        flush();
        processEmphasis(-1);
        return spans();
    }

private:
    const QString &s;
    const qsizetype n;
    qsizetype i = 0;
    QString buffer;
    std::vector<Node> nodes;
    std::vector<Range> ranges;
    int lastDelimiter = -1; // tail of the delimiter list
    QList<int> brackets;    // node indices of '[' openers
    // Openers below this depth of `brackets` were there when a link formed: no links in links.
    qsizetype activeBrackets = 0;

    // Code span closers: the positions of every backtick run, by length, and how far each list
    // has been searched (openers come in text order, so the search only moves forward).
    bool runsFound = false;
    QHash<qsizetype, QList<qsizetype>> runsByLength;
    QHash<qsizetype, qsizetype> runCursor;

    // Link destinations, built at the first "](": for position p, depth[p] is the number of
    // unescaped '(' minus ')' before p; lower[p] the first q > p with depth[q] < depth[p];
    // stop[p] the first destination end at or after p; skip[p] the first non-space at or after p.
    bool linkTables = false;
    std::vector<int> depth;
    std::vector<qsizetype> lower, stop, skip;
    QHash<qsizetype, qsizetype> titleEnds; // title opener → position after its closer, or -1

    void flush() {
        if (buffer.isEmpty()) return;
        Node node;
        node.text = buffer;
        nodes.push_back(std::move(node));
        buffer.clear();
    }

    int push(Node node) {
        flush();
        nodes.push_back(std::move(node));
        return int(nodes.size() - 1);
    }

    void step() {
        const QChar c = s[i];
        switch (c.unicode()) {
        case u'\\':
            if (i + 1 < n && isAsciiPunctuation(s[i + 1])) {
                buffer += s[i + 1];
                i += 2;
                return;
            }
            break;
        case u'`':
            codeSpan();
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
        buffer += c;
        ++i;
    }

    qsizetype runLength(qsizetype from, QChar c) const {
        qsizetype end = from;
        while (end < n && s[end] == c)
            ++end;
        return end - from;
    }

    void findRuns() {
        runsFound = true;
        for (qsizetype p = 0; p < n;) {
            if (s[p] != u'`') {
                ++p;
                continue;
            }
            const qsizetype length = runLength(p, u'`');
            runsByLength[length].append(p);
            p += length;
        }
    }

    // The start of the first backtick run of exactly `length` at or after `from`, or -1.
    qsizetype closingRun(qsizetype from, qsizetype length) {
        if (!runsFound) findRuns();
        const auto runs = runsByLength.constFind(length);
        if (runs == runsByLength.cend()) return -1;
        qsizetype &k = runCursor[length];
        while (k < runs->size() && (*runs)[k] < from)
            ++k;
        return k < runs->size() ? (*runs)[k] : -1;
    }

    void codeSpan() {
        const qsizetype length = runLength(i, u'`');
        // The opener ends a maximal run, so every run after it is maximal too.
        const qsizetype at = closingRun(i + length, length);
        if (at < 0) {
            buffer += QString(length, u'`');
            i += length;
            return;
        }
        QString content = s.mid(i + length, at - i - length);
        const bool allSpaces =
            std::all_of(content.begin(), content.end(), [](QChar ch) { return ch == u' '; });
        if (content.size() >= 2 && !allSpaces && (content.front() == u' ' || content.front() == u'\n') &&
            (content.back() == u' ' || content.back() == u'\n'))
            content = content.mid(1, content.size() - 2);
        Node node;
        node.text = content;
        node.style = Code;
        push(node);
        i = at + length;
    }

    bool autolink() {
        static const QRegularExpression uri(
            QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]{1,31}:[^\\s<>\\x00-\\x1f]*\\z"));
        static const QRegularExpression email(QStringLiteral(
            "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~\\-]+@[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?"
            "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9\\-]{0,61}[A-Za-z0-9])?)*\\z"));
        // Neither form holds a space, a control character or '<': the search stops at the first,
        // which also bounds it by the next '<'.
        qsizetype close = i + 1;
        while (close < n && s[close] != u'>') {
            const QChar c = s[close];
            if (c == u'<' || c == u' ' || c.unicode() < 0x20) return false;
            ++close;
        }
        if (close >= n) return false;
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
        const int index = push(node);
        ranges.push_back({index, index + 1, Link, href});
        i = close + 1;
        return true;
    }

    void delimiterRun(QChar c) {
        const qsizetype length = runLength(i, c);
        const QChar before = i > 0 ? s[i - 1] : QChar(u'\n');
        const QChar after = i + length < n ? s[i + length] : QChar(u'\n');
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
            node.canOpen = left && (!right || isPunctuation(before));
            node.canClose = right && (!left || isPunctuation(after));
        } else {
            node.canOpen = left;
            node.canClose = right;
        }
        const bool open = node.canOpen || node.canClose;
        const int index = push(node);
        if (open) {
            nodes[index].prev = lastDelimiter;
            if (lastDelimiter >= 0) nodes[lastDelimiter].next = index;
            lastDelimiter = index;
        }
    }

    void unlink(int k) {
        Node &node = nodes[k];
        if (node.prev >= 0) nodes[node.prev].next = node.next;
        if (node.next >= 0)
            nodes[node.next].prev = node.prev;
        else
            lastDelimiter = node.prev;
        node.prev = node.next = -1;
    }

    void buildLinkTables() {
        linkTables = true;
        depth.assign(n + 1, 0);
        int backslashes = 0; // in a row just before p: an odd number escapes s[p]
        for (qsizetype p = 0; p < n; ++p) {
            const QChar c = s[p];
            const bool escaped = backslashes % 2 == 1;
            depth[p + 1] = depth[p] + (escaped ? 0 : c == u'(' ? 1 : c == u')' ? -1 : 0);
            backslashes = c == u'\\' ? backslashes + 1 : 0;
        }
        lower.assign(n + 1, n + 1);
        std::vector<qsizetype> pending; // positions after p whose depth is below every later one's
        for (qsizetype p = n; p >= 0; --p) {
            while (!pending.empty() && depth[pending.back()] >= depth[p])
                pending.pop_back();
            if (!pending.empty()) lower[p] = pending.back();
            pending.push_back(p);
        }
        stop.assign(n + 1, n);
        skip.assign(n + 1, n);
        for (qsizetype p = n - 1; p >= 0; --p) {
            stop[p] = endsDestination(s[p]) ? p : stop[p + 1];
            skip[p] = isLinkSpace(s[p]) ? skip[p + 1] : p;
        }
    }

    // The text of s[from, to) with backslash escapes of ASCII punctuation resolved.
    QString unescaped(qsizetype from, qsizetype to) const {
        QString out;
        out.reserve(to - from);
        for (qsizetype p = from; p < to; ++p) {
            if (s[p] == u'\\' && p + 1 < to && isAsciiPunctuation(s[p + 1])) ++p;
            out += s[p];
        }
        return out;
    }

    // The position after the title opened at `at`, or -1 when it never closes.
    qsizetype titleEnd(qsizetype at) {
        const auto known = titleEnds.constFind(at);
        if (known != titleEnds.cend()) return *known;
        const QChar close = s[at] == u'(' ? QChar(u')') : s[at];
        qsizetype p = at + 1;
        while (p < n && s[p] != close) {
            if (s[p] == u'\\' && p + 1 < n) ++p;
            ++p;
        }
        const qsizetype end = p < n ? p + 1 : -1;
        titleEnds.insert(at, end);
        return end;
    }

    // Parses "(destination "title")" at `from`; the position after ")" and the destination.
    std::optional<std::pair<qsizetype, QString>> linkTail(qsizetype from) {
        if (from >= n || s[from] != u'(') return std::nullopt;
        if (!linkTables) buildLinkTables();
        qsizetype p = skip[from + 1];
        qsizetype destinationFrom = 0, destinationTo = 0;
        if (p < n && s[p] == u'<') {
            // Ends at the first unescaped '>', '<' or line break: never past the next "(<".
            destinationFrom = ++p;
            while (p < n && s[p] != u'>') {
                if (s[p] == u'\n' || s[p] == u'<') return std::nullopt;
                if (s[p] == u'\\' && p + 1 < n && isAsciiPunctuation(s[p + 1])) ++p;
                ++p;
            }
            if (p >= n) return std::nullopt;
            destinationTo = p++;
        } else {
            // Ends at a space or control character, or at the first ')' that closes no '(' of its own.
            destinationFrom = p;
            const qsizetype end = stop[p];
            if (lower[p] <= end) {
                p = lower[p] - 1; // that ')'
            } else {
                if (depth[end] != depth[p]) return std::nullopt;
                p = end;
            }
            destinationTo = p;
        }
        const qsizetype beforeSpace = p;
        p = skip[p];
        if (p < n && p > beforeSpace && (s[p] == u'"' || s[p] == u'\'' || s[p] == u'(')) {
            p = titleEnd(p);
            if (p < 0) return std::nullopt;
            p = skip[p];
        }
        if (p >= n || s[p] != u')') return std::nullopt;
        return std::make_pair(p + 1, unescaped(destinationFrom, destinationTo));
    }

    bool closeBracket() {
        if (brackets.isEmpty()) return false;
        const bool active = brackets.size() > activeBrackets;
        const int opener = brackets.takeLast();
        activeBrackets = std::min(activeBrackets, brackets.size());
        if (!active) return false;
        const auto tail = linkTail(i + 1);
        if (!tail) return false;
        flush();
        processEmphasis(opener);
        ranges.push_back({opener + 1, int(nodes.size()), Link, tail->second});
        nodes[opener].text.clear();
        activeBrackets = brackets.size(); // no links inside links
        i = tail->first;
        return true;
    }

    // Matches the delimiter runs above node `bottom` and closes them. Each search for an opener
    // stops where an earlier search of the same kind failed, and every run it passes over is
    // either removed or below that mark afterwards, so the matching is linear too.
    void processEmphasis(int bottom) {
        // Lowest node an opener search may reach, per (character, closer can open, length mod 3).
        std::array<int, 18> openersBottom;
        openersBottom.fill(-1);
        int first = lastDelimiter;
        while (first >= 0 && nodes[first].prev > bottom)
            first = nodes[first].prev;
        int current = first > bottom ? first : -1;
        while (current >= 0) {
            Node &closer = nodes[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            const int kind = closer.delimiter == u'*' ? 0 : closer.delimiter == u'_' ? 1 : 2;
            const int key = kind * 6 + (closer.canOpen ? 3 : 0) + closer.original % 3;
            int found = -1;
            for (int k = closer.prev; k >= 0 && k > bottom && k > openersBottom[key]; k = nodes[k].prev) {
                const Node &opener = nodes[k];
                if (opener.delimiter != closer.delimiter || !opener.canOpen || opener.count == 0) continue;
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
                openersBottom[key] = closer.prev >= 0 ? closer.prev : bottom;
                const int next = closer.next;
                if (!closer.canOpen) unlink(current);
                current = next;
                continue;
            }
            Node &opener = nodes[found];
            const int use = kind == 2 ? closer.count : (opener.count >= 2 && closer.count >= 2 ? 2 : 1);
            ranges.push_back({found + 1, current, kind == 2 ? Strike : use == 2 ? Strong : Emphasis, {}});
            opener.count -= use;
            closer.count -= use;
            opener.text.chop(use);
            closer.text.chop(use);
            while (closer.prev != found)
                unlink(closer.prev);
            if (opener.count == 0) unlink(found);
            if (closer.count == 0) {
                const int next = closer.next;
                unlink(current);
                current = next;
            }
        }
        while (lastDelimiter > bottom)
            unlink(lastDelimiter);
    }

    QList<Span> spans() {
        // Each range adds its style to its nodes; a node is in a link at most once.
        std::array<std::vector<int>, 3> open;
        for (auto &bit : open)
            bit.assign(nodes.size() + 1, 0);
        std::vector<const QString *> href(nodes.size(), nullptr);
        for (const Range &r : ranges) {
            if (r.style == Link) {
                for (int k = r.from; k < r.to; ++k)
                    href[k] = &r.href;
                continue;
            }
            const int bit = r.style == Strong ? 0 : r.style == Emphasis ? 1 : 2;
            ++open[bit][r.from];
            --open[bit][r.to];
        }
        static const QString none;
        std::array<int, 3> inside{};
        QList<Span> out;
        for (size_t k = 0; k < nodes.size(); ++k) {
            for (int bit = 0; bit < 3; ++bit)
                inside[bit] += open[bit][k];
            const Node &node = nodes[k];
            if (node.text.isEmpty()) continue;
            const int style = node.style | (inside[0] > 0 ? Strong : 0) | (inside[1] > 0 ? Emphasis : 0) |
                              (inside[2] > 0 ? Strike : 0) | (href[k] ? Link : 0);
            const QString &target = href[k] ? *href[k] : none;
            if (!out.isEmpty() && out.back().style == style && out.back().href == target)
                out.back().text += node.text;
            else
                out.append({node.text, style, target});
        }
        return out;
    }
};

} // namespace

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
