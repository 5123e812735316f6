#pragma once

#include <QList>
#include <QString>

namespace pevrix {

// The small, fixed Markdown rule set of AI answers: fenced code blocks, a per-line rewrite of the
// prose (rules, headings, bullets) and inline styling. Everything else stays literal text.
namespace Markdown {

struct Block {
    enum Kind { Prose, Code };
    Kind kind = Prose;
    int index = 0; // the piece's number in the split on code fences
    QString text;
    bool operator==(const Block &) const = default;
};

// Splits on every "```": even pieces are prose (newlines trimmed, blank pieces dropped), odd
// pieces are code (a first line without a space is the language tag and goes). An unclosed fence
// makes the rest of the text code. CR LF and a lone CR are read as LF first.
QList<Block> blocks(const QString &text);

// The per-line rewrite of a prose block: rule lines, headings as bold lines, bullets.
QString normalize(const QString &prose);

enum Style { Strong = 1, Emphasis = 2, Code = 4, Strike = 8, Link = 16 };

struct Span {
    QString text;
    int style = 0; // a combination of Style
    QString href;  // the link's target when style has Link
    bool operator==(const Span &) const = default;
};

// The inline pass: emphasis and strong emphasis (delimiter-run rules), code spans, inline links,
// autolinks, strikethrough and backslash escapes. Every space and line break stays; anything that
// is not valid syntax stays as literal text.
QList<Span> inlineSpans(const QString &text);

// The text of `spans` without styling.
QString plainText(const QList<Span> &spans);

} // namespace Markdown
} // namespace pevrix
