#include "viewkit/Markdown.h"

#include <gtest/gtest.h>
#include <ostream>

namespace pevrix::Markdown {

void PrintTo(const Block &b, std::ostream *os) {
    *os << (b.kind == Block::Code ? "code" : "prose") << "(" << b.index << ", \"" << b.text.toStdString()
        << "\")";
}
void PrintTo(const Span &s, std::ostream *os) {
    *os << "{\"" << s.text.toStdString() << "\", " << s.style;
    if (!s.href.isEmpty()) *os << ", " << s.href.toStdString();
    *os << "}";
}

namespace {

using B = Block;

TEST(Markdown, Blocks) {
    struct Case {
        const char *text;
        QList<Block> blocks;
    };
    const Case cases[] = {
        {"", {}},
        {"\n\n\n", {}},
        {"Hello\nworld", {{B::Prose, 0, "Hello\nworld"}}},
        {"\n  indented  \n\n", {{B::Prose, 0, "  indented  "}}},
        // A language tag on the opening line goes; the code stays.
        {"```swift\nlet x = 1\n```", {{B::Code, 1, "let x = 1"}}},
        // Opened and closed on one line: code with a space stays, a single word is taken for a tag.
        {"```a b```", {{B::Code, 1, "a b"}}},
        {"```word```", {{B::Code, 1, ""}}},
        {"```\n```", {{B::Code, 1, ""}}},
        // Blank lines inside code are kept.
        {"```py\none\n\nthree\n```", {{B::Code, 1, "one\n\nthree"}}},
        // Order of prose, code, prose.
        {"Before\n```\ncode here\n```\nAfter",
         {{B::Prose, 0, "Before"}, {B::Code, 1, "code here"}, {B::Prose, 2, "After"}}},
        // Streaming: an unclosed fence shows the rest as code …
        {"Intro\n```py\nprint(1)\nprint(2", {{B::Prose, 0, "Intro"}, {B::Code, 1, "print(1)\nprint(2"}}},
        {"Intro\n```", {{B::Prose, 0, "Intro"}, {B::Code, 1, ""}}},
        // … and once it is closed, the text after it is prose again.
        {"Intro\n```py\nprint(1)\n```\nDone",
         {{B::Prose, 0, "Intro"}, {B::Code, 1, "print(1)"}, {B::Prose, 2, "Done"}}},
        // A tab does not count as the space that keeps a first line.
        {"```a\tb\nx\n```", {{B::Code, 1, "x"}}},
        {"a```b```c```d", {{B::Prose, 0, "a"}, {B::Code, 1, ""}, {B::Prose, 2, "c"}, {B::Code, 3, ""}}},
        // CR LF and a lone CR end lines as LF does.
        {"x\r\ny\rz\r\n", {{B::Prose, 0, "x\ny\nz"}}},
        {"```py\r\ncode\r\n```", {{B::Code, 1, "code"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(blocks(QString::fromUtf8(c.text)), c.blocks) << c.text;
}

TEST(Markdown, LineRewrite) {
    const QString rule(10, QChar(0x2500));
    struct Case {
        const char *in;
        QString out;
    };
    const Case cases[] = {
        {"---", rule},
        {"***", rule},
        {"___", rule},
        {"-*_-", rule},
        {"  ---  ", rule},
        {"--", "--"},
        {"**", "**"},
        {"- - -", "\u2022 - -"},
        {"* * *", "\u2022 * *"},
        {"# Title", "**Title**"},
        {"### Deep  title ", "**Deep  title**"},
        {"#Word", "**Word**"},
        {"###", ""},
        {"##   ", ""},
        {"- item", "\u2022 item"},
        {"* item", "\u2022 item"},
        {"  - nested", "  \u2022 nested"},
        {"\t- tabbed", "\u2022 tabbed"},
        {"-word", "-word"},
        {"plain  text  ", "plain  text  "},
        {"  spaced", "  spaced"},
        {"a\n---\n- b\n# c", "a\n" + rule + "\n\u2022 b\n**c**"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalize(QString::fromUtf8(c.in)), c.out) << c.in;
}

TEST(Markdown, Inline) {
    const int S = Strong, E = Emphasis, C = Code, X = Strike, L = Link;
    struct Case {
        const char *in;
        QList<Span> spans;
    };
    const Case cases[] = {
        {"plain text", {{"plain text", 0, {}}}},
        {"", {}},
        {"**bold** and *it*", {{"bold", S, {}}, {" and ", 0, {}}, {"it", E, {}}}},
        {"__bold__ and _it_", {{"bold", S, {}}, {" and ", 0, {}}, {"it", E, {}}}},
        {"***both***", {{"both", S | E, {}}}},
        // Nested emphasis.
        {"*a **b** c*", {{"a ", E, {}}, {"b", E | S, {}}, {" c", E, {}}}},
        {"**a *b* c**", {{"a ", S, {}}, {"b", S | E, {}}, {" c", S, {}}}},
        {"*a*b*", {{"a", E, {}}, {"b*", 0, {}}}},
        // Unpaired delimiters stay literal.
        {"a * b", {{"a * b", 0, {}}}},
        {"*single", {{"*single", 0, {}}}},
        {"**unclosed bold", {{"**unclosed bold", 0, {}}}},
        {"snake_case_name", {{"snake_case_name", 0, {}}}},
        {"2*3*4", {{"2", 0, {}}, {"3", E, {}}, {"4", 0, {}}}},
        // Code spans, also with backticks inside.
        {"run `ls -la` now", {{"run ", 0, {}}, {"ls -la", C, {}}, {" now", 0, {}}}},
        {"`` a`b ``", {{"a`b", C, {}}}},
        {"```x``y```", {{"x``y", C, {}}}},
        {"` `` `", {{"``", C, {}}}},
        {"`*not em*`", {{"*not em*", C, {}}}},
        {"`unclosed", {{"`unclosed", 0, {}}}},
        {"`a``b`", {{"a``b", C, {}}}},
        {"\\``a``", {{"``a``", 0, {}}}}, // an escaped backtick shortens the run after it
        {"**`bold code`**", {{"bold code", S | C, {}}}},
        // Links and autolinks.
        {"see [site](https://x.org) now", {{"see ", 0, {}}, {"site", L, "https://x.org"}, {" now", 0, {}}}},
        {"[a **b**](http://x.io \"title\")", {{"a ", L, "http://x.io"}, {"b", L | S, "http://x.io"}}},
        {"[p](<https://x.org/a b>)", {{"p", L, "https://x.org/a b"}}},
        {"[wiki](https://w.org/A_(b))", {{"wiki", L, "https://w.org/A_(b)"}}},
        {"<https://x.org/a>", {{"https://x.org/a", L, "https://x.org/a"}}},
        {"<me@x.org>", {{"me@x.org", L, "mailto:me@x.org"}}},
        {"[no link]", {{"[no link]", 0, {}}}},
        {"[a](b", {{"[a](b", 0, {}}}},
        {"[[in]](u)", {{"[in]", L, "u"}}},
        {"[a [b](u) c](v)", {{"[a ", 0, {}}, {"b", L, "u"}, {" c](v)", 0, {}}}},
        {"[[a](b)](c)", {{"[", 0, {}}, {"a", L, "b"}, {"](c)", 0, {}}}},
        // Link tails: escapes, parentheses, titles; one that never closes leaves later links be.
        {"[a](b\\)c)", {{"a", L, "b)c"}}},
        {"[a](<b)c>)", {{"a", L, "b)c"}}},
        {"[a](b(c)d)", {{"a", L, "b(c)d"}}},
        {"[a]( b \"t\" )", {{"a", L, "b"}}},
        {"[a](b \"t)", {{"[a](b \"t)", 0, {}}}},
        {"[a](b(c [d](e)", {{"[a](b(c ", 0, {}}, {"d", L, "e"}}},
        {"[](x [z](y)", {{"[](x ", 0, {}}, {"z", L, "y"}}},
        {"<https://x.org\n>", {{"<https://x.org\n>", 0, {}}}}, // no line break in an autolink
        // Strikethrough.
        {"~~gone~~ kept", {{"gone", X, {}}, {" kept", 0, {}}}},
        {"~~~x~~~", {{"~~~x~~~", 0, {}}}},
        // Backslash escapes.
        {"\\*not\\* \\[x\\]", {{"*not* [x]", 0, {}}}},
        {"a\\b", {{"a\\b", 0, {}}}},
        // Markup is text.
        {"<b>html</b> &amp;", {{"<b>html</b> &amp;", 0, {}}}},
        // Every space and line break stays.
        {"one  two\n\n  three \n", {{"one  two\n\n  three \n", 0, {}}}},
        {"**a\nb**", {{"a\nb", S, {}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inlineSpans(QString::fromUtf8(c.in)), c.spans) << c.in;
}

TEST(Markdown, RewriteThenInline) {
    // A heading line becomes bold text; a bullet keeps its marker as text.
    const QList<Span> spans = inlineSpans(normalize("## Plan\n- **first** step"));
    const QList<Span> expected = {
        {"Plan", Strong, {}}, {"\n\u2022 ", 0, {}}, {"first", Strong, {}}, {" step", 0, {}}};
    EXPECT_EQ(spans, expected);
}

} // namespace
} // namespace pevrix::Markdown
