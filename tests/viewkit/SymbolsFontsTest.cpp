/*
 * Pins down three lookups behind the interface: symbol names to icon glyphs, font requests to what
 * Qt resolves, and links to whether they may open. The font checks ask Qt for the font it matched,
 * so they depend on the expected families being available. The link test puts a recorder in place
 * of the opener, so it can count what gets through.
 */
#include "platform/UrlOpener.h"
#include "viewkit/Fonts.h"
#include "viewkit/LinkOpener.h"
#include "viewkit/Symbols.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>
#include <gtest/gtest.h>

namespace pevrix {
namespace {

TEST(Symbols, Table) {
    struct Case {
        const char *symbol, *material;
    };
    for (auto c : {Case{"arrow.turn.down.left", "keyboard_return"},
                   {"magnifyingglass", "search"},
                   {"eye.slash", "visibility_off"},
                   {"doc.text.fill", "article"},
                   {"briefcase", "work"},
                   {"chevron.up.square", "keyboard_arrow_up"},
                   {"gearshape.fill", "settings"},
                   {"key", "key"},
                   {"no.such.symbol", "description"},
                   {"", "description"}})
        EXPECT_EQ(Symbols::materialName(c.symbol), c.material) << c.symbol;
    // An unknown name still gets a code point, just as the loop expects a fallback name for it.
    EXPECT_EQ(Symbols::codepoint("no.such.symbol"), 0xe873u);
    // The name has been looked up twice by now, in the loop and by codepoint(), yet counts once.
    EXPECT_EQ(Symbols::unknownNames().count("no.such.symbol"), 1) << "told once";
}

TEST(Symbols, EveryGlyphIsInTheIconFont) {
    const QRawFont font = QRawFont::fromFont(Fonts::icons(24));
    ASSERT_TRUE(font.isValid());
    // Qt may substitute another family without an error; the glyph checks below would then test
    // the wrong font.
    EXPECT_EQ(font.familyName(), "Material Icons");
    const QStringList names = Symbols::names();
    EXPECT_GE(names.size(), 80);
    // Every name the program's data and views use, including each hot-key action and built-in mode.
    for (const char *used :
         {"macwindow", "ellipsis.bubble", "plus.bubble", "gearshape", "mic", "chevron.down.square",
          "chevron.left.square", "chevron.right.square", "arrow.up.to.line", "arrow.down.to.line",
          "building.columns", "headphones", "arrow.left.arrow.right", "video", "chart.line.uptrend.xyaxis",
          "book", "lightbulb", "doc.text"})
        EXPECT_TRUE(names.contains(used)) << used;
    for (const QString &name : names)
        EXPECT_TRUE(font.supportsCharacter(Symbols::codepoint(name))) << name.toStdString();
}

TEST(Fonts, SizedInPixels) {
    for (qreal px : {12.0, 13.5, 26.0}) {
        const QFont font = Fonts::ui(px);
        EXPECT_NEAR(QFontInfo(font).pixelSize(), px, 1) << px;
    }
    // QFontInfo reports the matched font, while families() further down lists the requested ones.
    // The last two checks therefore prove that the fallbacks are asked for, not that they are
    // installed.
    EXPECT_EQ(QFontInfo(Fonts::ui(13)).family(), "Inter");
    EXPECT_EQ(QFontInfo(Fonts::mono(12)).family(), "DejaVu Sans Mono");
    EXPECT_TRUE(QFontInfo(Fonts::mono(12)).fixedPitch());
    EXPECT_TRUE(Fonts::ui(13).families().contains("Noto Sans Devanagari"));
    EXPECT_TRUE(Fonts::ui(13).families().contains("Noto Naskh Arabic"));
}

// Qt sizes a font's glyphs in whole pixels: the fractional sizes of the design are drawn at the
// nearest whole one, so some sizes that differ come out the same.
TEST(Fonts, FractionalSizesAreDrawnAtWholePixels) {
    struct Case {
        qreal size;
        int drawn;
    };
    for (auto c : {Case{9.9, 10},
                   {10.44, 10},
                   {10.8, 11},
                   {11.16, 11},
                   {11.7, 12},
                   {12.24, 12},
                   {12.6, 13},
                   {12.96, 13},
                   {13.5, 14},
                   {14.04, 14},
                   {14.4, 14},
                   {15.3, 15},
                   {22.5, 23}}) {
        // Halves go up: 13.5 is drawn at 14 and 22.5 at 23, while 14.4 falls to 14.
        EXPECT_EQ(QFontInfo(Fonts::ui(c.size)).pixelSize(), c.drawn) << c.size;
        // Text widths must follow the drawn size too, so 13.5, 14.04 and 14.4 all measure like 14.
        EXPECT_EQ(QFontMetricsF(Fonts::ui(c.size)).horizontalAdvance("Notes and transcript"),
                  QFontMetricsF(Fonts::ui(c.drawn)).horizontalAdvance("Notes and transcript"))
            << c.size;
    }
}

TEST(LinkOpener, OnlyWebAndMail) {
    RecordingUrlOpener recorder;
    LinkOpener::setOpener(&recorder);
    const QList<QUrl> &opened = recorder.opened;
    struct Case {
        const char *url;
        bool opens;
    };
    for (auto c : {Case{"https://example.org/a", true},
                   {"http://example.org", true},
                   {"HTTPS://EXAMPLE.ORG", true},
                   {"mailto:me@example.org", true},
                   {"file:///etc/passwd", false},
                   {"javascript:alert(1)", false},
                   {"pevrix://auth?code=1", false},
                   {"ftp://example.org", false},
                   {"relative/path", false},
                   {"http://", false},
                   {"", false}})
        EXPECT_EQ(LinkOpener::open(QUrl(c.url)), c.opens) << c.url;
    // Matches the four cases marked true, so the refused links never reached the opener.
    EXPECT_EQ(opened.size(), 4);
    // The recorder is a local object, so it has to be unhooked before it goes out of scope.
    LinkOpener::setOpener(nullptr);
}

} // namespace
} // namespace pevrix
