// Pooled text recognition: how a page's blocks are split into pieces, reading them gives the lines
// of one whole-page pass, and the recognisers leave memory when idle.
#include "RecognizerFixtures.h"
#include "WaitFor.h"

#include "platform/InkRuns.h"
#include "platform/TextRecognizer.h"

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

using namespace pevrix;

namespace {

const QStringList kLines{
    "Pevrix reads the quarterly budget review",       "Seventy percent of customers opened the update",
    "The meeting notes list three open questions",    "Every decision needs an owner and a date",
    "Release version twelve after the design review", "Storage and memory stay within the plan"};

// Lines of text at 20-pixel spacing, with a panel border down the left side.
QImage page(bool dark = false) {
    QImage image(900, 40 + 26 * int(kLines.size()), QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 34) : QColor(Qt::white));
    QPainter p(&image);
    p.setPen(dark ? QColor(230, 230, 230) : QColor(Qt::black));
    p.drawLine(4, 0, 4, image.height());
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    p.setFont(font);
    for (qsizetype i = 0; i < kLines.size(); ++i)
        p.drawText(20, 34 + 26 * int(i), kLines[i]);
    return image;
}

QString words(const QList<RecognizedLine> &lines) {
    QStringList texts;
    for (const RecognizedLine &l : lines)
        texts.append(l.text);
    return texts.join(' ');
}

// A block of `count` lines, 16 pixels tall and 22 apart, from y = `top`.
PageCuts::TextBlock block(int top, int count, int left = 10, int width = 600) {
    PageCuts::TextBlock b{QRect(left, top, width, 22 * count - 6), {}};
    for (int i = 0; i < count; ++i)
        b.lines.append(QRect(left, top + 22 * i, width - 40 * (i % 3), 16));
    return b;
}

// Paragraphs of `lines` lines of 16-pixel text, `pitch` apart, `gap` more between paragraphs, in
// `columns` columns side by side, with a window border down the left side.
QImage paragraphs(int count, int lines, int pitch, int gap, int columns = 1) {
    QImage image(1200, 20 + count * (lines * pitch + gap), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.drawLine(3, 0, 3, image.height());
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    p.setFont(font);
    const int width = 1100 / columns;
    for (int c = 0; c < columns; ++c) {
        int y = 30;
        for (int i = 0; i < count; ++i, y += gap)
            for (int l = 0; l < lines; ++l, y += pitch)
                p.drawText(QRect(20 + c * width, y - 16, width - 60, 22), Qt::AlignLeft,
                           kLines[(i + l) % kLines.size()]);
    }
    return image;
}

double residentMB() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readAll().split(' ').value(1).toDouble() * 4096 / (1 << 20);
}

bool blankRow(const QImage &image, int y) {
    for (int x = 10; x < image.width(); ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
    return true;
}

// One small window on a bare desktop of `desktop`: a line of 14-pixel text, boxed in tightly
// (a field) or not, the rest of the screen empty.
QImage sparseScreen(QColor desktop, bool boxed, const QString &text) {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(desktop);
    QPainter p(&image);
    p.fillRect(QRect(200, 300, 300, 64), Qt::white);
    const QRect field(206, 310, 288, 22);
    p.setPen(Qt::black);
    if (boxed) p.drawRect(field);
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(field.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    return image;
}

} // namespace

// A page layout finds nothing on a mostly empty screen: the one line there is read all the same,
// on a dark desktop and a light one, inside a tight border or not.
TEST(TextRecognizer, TheOneLineOfASmallWindowOnABareDesktopIsRead) {
    const QString question = "What is the capital of Australia?";
    TextRecognizer recognizer(2);
    struct Case {
        QColor desktop;
        bool boxed;
    };
    for (const Case c : {Case{Qt::black, true},
                         {Qt::black, false},
                         {QColor(216, 220, 224), true},
                         {QColor(28, 30, 36), true}}) {
        const QString read = words(recognizer.recognize(sparseScreen(c.desktop, c.boxed, question)));
        EXPECT_TRUE(read.simplified().contains(question))
            << c.desktop.name().toStdString() << (c.boxed ? " boxed" : "") << ": \"" << read.toStdString()
            << "\"";
    }
}

// Runs of ink a line or a word each; a field's border goes with its text, a lone mark does not count.
TEST(TextRecognizer, InkRunsAreTheLinesOnAScreen) {
    const QList<QRect> runs =
        InkRuns::find(sparseScreen(Qt::black, true, "What is the capital of Australia?"));
    ASSERT_EQ(runs.size(), 1);
    EXPECT_TRUE(runs[0].contains(QRect(212, 314, 200, 12)))
        << runs[0].x() << "," << runs[0].y() << " " << runs[0].width() << "x" << runs[0].height();
    EXPECT_LE(runs[0].height(), 24);
    // A run read only in part leaves a word, or the last letter or two, unread; a field's border
    // beside its read line does not.
    EXPECT_TRUE(InkRuns::leavesUnread(QRect(0, 0, 200, 14), {QRect(0, 0, 160, 14)}));
    EXPECT_TRUE(InkRuns::leavesUnread(QRect(0, 0, 200, 14), {QRect(0, 0, 190, 14)}));
    EXPECT_FALSE(InkRuns::leavesUnread(QRect(0, 0, 200, 14), {QRect(2, 1, 194, 13)}));
    EXPECT_TRUE(InkRuns::leavesUnread(QRect(0, 0, 200, 14), {QRect(0, 40, 200, 14)})); // another line
}

TEST(TextRecognizer, RegionsSplitOneColumnAtWideGapsAndNothingElse) {
    struct Case {
        const char *what;
        QImage image;
        int regions;
    };
    const QList<Case> cases{
        {"paragraphs of nine lines", paragraphs(5, 9, 20, 16), 5},
        {"paragraphs of three lines, two to a row", paragraphs(6, 3, 20, 16), 3},
        {"lines with no wide gap", paragraphs(1, 40, 20, 0), 1},
        {"two columns side by side", paragraphs(5, 9, 20, 16, 2), 1},
        {"blank", QImage(), 1},
    };
    for (const Case &c : cases) {
        QImage image = c.image;
        if (image.isNull()) {
            image = QImage(400, 300, QImage::Format_RGB32);
            image.fill(Qt::white);
        }
        const QList<QRect> regions = PageCuts::regions(image);
        EXPECT_EQ(regions.size(), c.regions) << c.what;
        int y = 0;
        for (const QRect &r : regions) {
            EXPECT_EQ(r.top(), y) << c.what; // they cover the picture, top to bottom
            EXPECT_EQ(r.width(), image.width()) << c.what;
            EXPECT_TRUE(y == 0 || blankRow(image, y)) << c.what << ": cut at " << y << " crosses text";
            EXPECT_GE(r.height(), y + r.height() == image.height() ? 1 : PageCuts::kMinPieceLines * 14)
                << c.what;
            y = r.bottom() + 1;
        }
        EXPECT_EQ(y, image.height()) << c.what;
    }
}

TEST(TextRecognizer, PiecesHoldSeveralLinesAndEveryLineOnce) {
    struct Case {
        QList<PageCuts::TextBlock> blocks;
        int wanted;
        QList<int> linesPerPiece;
    };
    const QList<Case> cases{
        {{block(20, 20)}, 16, {7, 7, 6}},                                 // a terminal full of text
        {{block(20, 9)}, 16, {9}},                                        // too few lines to split
        {{block(20, 1), block(60, 12), block(400, 3)}, 16, {1, 6, 6, 3}}, // a title, a body, a footer
        {{block(20, 48)}, 4, {12, 12, 12, 12}},     // a share of the lines when that is more
        {{block(20, 10, 10, 1880)}, 32, {4, 3, 3}}, // a wide page's long lines: thinner pieces
        {{block(20, 10, 10, 3000)}, 32, {2, 2, 2, 2, 2}},
        {{}, 16, {}},
    };
    const QSize size(3100, 1600);
    for (const Case &c : cases) {
        const QList<QRect> pieces = PageCuts::pieces(c.blocks, c.wanted, size);
        QList<int> counts;
        int lines = 0, held = 0;
        for (const QRect &piece : pieces) {
            int inside = 0;
            for (const auto &b : c.blocks)
                for (const QRect &line : b.lines)
                    if (piece.contains(line)) ++inside;
            counts.append(inside);
            held += inside;
        }
        for (const auto &b : c.blocks)
            lines += int(b.lines.size());
        EXPECT_EQ(counts, c.linesPerPiece);
        EXPECT_EQ(held, lines); // every line whole in one piece, none in two
        for (int i = 1; i < pieces.size(); ++i)
            EXPECT_FALSE(pieces[i].intersects(pieces[i - 1])) << i;
    }
    // Cut half-way between two lines; clipped to the picture.
    const QList<QRect> two = PageCuts::pieces({block(0, 12, 0, 990)}, 16, size);
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].bottom(), 22 * 5 + 15 + 3);
    EXPECT_EQ(two[1].top(), 22 * 5 + 15 + 4);
    EXPECT_EQ(two[0].top(), 0);
    EXPECT_EQ(two[0].right(), 992);
}

TEST(TextRecognizer, PiecesReadTheSameLinesAsOneWholePass) {
    TextRecognizer recognizer(3);
    ASSERT_TRUE(recognizer.warmUp());
    for (bool dark : {false, true}) {
        const QImage image = page(dark);
        const QList<RecognizedLine> pooled = recognizer.recognize(image);
        const QList<RecognizedLine> whole = recognizer.recognizeWhole(image);
        ASSERT_EQ(pooled.size(), kLines.size()) << dark;
        for (qsizetype i = 0; i < kLines.size(); ++i) {
            EXPECT_EQ(pooled[i].text, kLines[i]);
            // Boxes are in the whole picture's pixels, whichever piece read them.
            EXPECT_NEAR(pooled[i].box.center().y(), 28 + 26 * int(i), 8) << i;
            EXPECT_NEAR(pooled[i].box.left(), 20, 4) << i;
        }
        EXPECT_EQ(words(pooled), words(whole));
    }
    EXPECT_TRUE(recognizer.recognize(QImage()).isEmpty());
}

TEST(TextRecognizer, RecognisersAreFreedWhenIdleAndLoadedAgainOnDemand) {
    TextRecognizer recognizer(2, "eng", std::chrono::milliseconds(50));
    EXPECT_FALSE(recognizer.loaded());
    ASSERT_TRUE(recognizer.warmUp());
    EXPECT_TRUE(test::waitFor([&] { return !recognizer.loaded(); }, 20000));
    // Loaded again for the next picture, and never freed under a recognition that takes far
    // longer than the idle time.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(words(recognizer.recognize(page())), kLines.join(' ')) << i;
    EXPECT_TRUE(test::waitFor([&] { return !recognizer.loaded(); }, 20000));
    EXPECT_EQ(words(recognizer.recognizeWhole(page())), kLines.join(' '));
}

// Eight recognisers take over 100 MB while loaded; what stays after each idle release (the workers'
// arenas, pages pinned by their caches) would add up with every ask.
TEST(TextRecognizer, AnIdleReleaseGivesTheMemoryBack) {
#ifdef __has_feature
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed memory aside for its own checks";
#endif
#endif
    const QImage image = paragraphs(20, 8, 24, 30);
    const double before = residentMB();
    TextRecognizer recognizer(8, "eng", std::chrono::milliseconds(200));
    for (int i = 0; i < 2; ++i) {
        ASSERT_FALSE(recognizer.recognize(image).isEmpty());
        const double loaded = residentMB();
        ASSERT_TRUE(test::waitFor([&] { return !recognizer.loaded(); }, 20000));
        const double released = residentMB();
        EXPECT_LT(released - before, 20) << "cycle " << i << ": " << before << " MB before loading, "
                                         << loaded << " MB loaded, " << released << " MB after the release";
    }
}

TEST(TextRecognizer, MissingLanguageDataGivesNothing) {
    TextRecognizer recognizer(1, "no-such-language");
    EXPECT_FALSE(recognizer.warmUp());
    EXPECT_FALSE(recognizer.loaded());
    EXPECT_TRUE(recognizer.recognize(page()).isEmpty());
}

// `ls -l --color` in a dark terminal: the layout finds each column a block of its own, and each
// row must still come back as one line, its time whole.
TEST(TextRecognizer, ATerminalListingReadsRowByRow) {
    TextRecognizer recognizer(4);
    const QList<RecognizedLine> lines = recognizer.recognize(test::colourListing());
    const QString read = test::textOf(lines, "\n");
    for (const test::ListingRow &row : test::listingRows()) {
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const RecognizedLine &l) { return l.text.endsWith(row.name); });
        ASSERT_NE(line, lines.end()) << row.name.toStdString() << "\nread:\n" << read.toStdString();
        for (const QString &cell : {row.owner + " " + row.group, row.date + " " + row.time})
            EXPECT_TRUE(line->text.contains(cell))
                << cell.toStdString() << " in \"" << line->text.toStdString() << "\"";
    }
}

// A run's reading takes the place of the part of a line it covers: white text over a gradient,
// whose ends the page layout cuts off.
TEST(TextRecognizer, LineEndsALayoutCutOffAreRead) {
    TextRecognizer recognizer(4);
    const QString read = test::textOf(recognizer.recognize(test::gradientText()), "\n");
    for (const QString &line : {test::kGradientLines[0], test::kGradientLines[1]})
        EXPECT_TRUE(read.contains(line)) << line.toStdString() << "\nread:\n" << read.toStdString();
}

TEST(TextRecognizer, CellsSideBySideJoinIntoRowsAndPagesColumnsDoNot) {
    // Three columns of four rows, 16 pixels tall and 20 apart, `gap` blank pixels between columns.
    const auto columns = [](int gap) {
        QList<PageCuts::TextBlock> blocks;
        for (int c = 0; c < 3; ++c) {
            const int left = 10 + c * (100 + gap);
            PageCuts::TextBlock b{QRect(left, 10, 100, 76), {}};
            for (int r = 0; r < 4; ++r)
                b.lines.append(QRect(left, 10 + 20 * r, 100, 16));
            blocks.append(b);
        }
        return blocks;
    };
    struct Case {
        int gap;
        int blank; // the widest blank stretch between two columns
        int blocks;
    };
    for (const Case c : {Case{10, 10, 1}, {60, 60, 3}, {60, 12, 1}}) {
        const QList<PageCuts::TextBlock> out =
            PageCuts::joinedCells(columns(c.gap), [&](const QRect &) { return c.blank; });
        ASSERT_EQ(out.size(), c.blocks) << c.gap << " " << c.blank;
        if (c.blocks == 1) {
            EXPECT_EQ(out[0].lines.size(), 4); // one line a row
        }
    }
    // Pieces of one row are one line; the next row and a column far off are not.
    const QList<QList<qsizetype>> rows = PageCuts::rows(
        {QRect(300, 0, 50, 12), QRect(10, 0, 280, 12), QRect(10, 10, 200, 12), QRect(700, 0, 100, 12)});
    EXPECT_EQ(rows, (QList<QList<qsizetype>>{{1, 0}, {2}, {3}}));
    // A fragment of a line read beside the whole line goes.
    EXPECT_EQ(PageCuts::repeats({QRect(10, 0, 400, 14), QRect(12, 1, 300, 13), QRect(10, 30, 300, 14)},
                                {50, 37, 37}),
              QList<qsizetype>{1});
}

TEST(TextRecognizer, LinesReadAloneAreTheWidestFew) {
    const QList<QRect> boxes{QRect(0, 0, 40, 12), QRect(0, 20, 300, 12), QRect(0, 40, 8, 8),
                             QRect(0, 60, 40, 12), QRect(0, 80, 120, 12)};
    struct Case {
        int most;
        QList<qsizetype> kept; // in the lines' order; of equal widths the first
    };
    // As vectors: two empty lists' comparison hands the C library a null pointer.
    for (const Case &c : {Case{9, {0, 1, 2, 3, 4}}, {3, {0, 1, 4}}, {1, {1}}, {0, {}}}) {
        const QList<qsizetype> kept = PageCuts::widest(boxes, c.most);
        EXPECT_EQ(std::vector<qsizetype>(kept.begin(), kept.end()),
                  std::vector<qsizetype>(c.kept.begin(), c.kept.end()))
            << c.most;
    }
}
