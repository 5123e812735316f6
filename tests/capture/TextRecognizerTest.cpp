// Pooled text recognition: how a page's blocks are split into pieces, reading them gives the lines
// of one whole-page pass, and the recognisers leave memory when idle.
#include "ScreenCorpus.h"
#include "WaitFor.h"

#include "platform/TextRecognizer.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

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
TextRecognizer::TextBlock block(int top, int count, int left = 10, int width = 600) {
    TextRecognizer::TextBlock b{QRect(left, top, width, 22 * count - 6), {}};
    for (int i = 0; i < count; ++i)
        b.lines.append(QRect(left, top + 22 * i, width - 40 * (i % 3), 16));
    return b;
}

} // namespace

TEST(TextRecognizer, PiecesHoldSeveralLinesAndEveryLineOnce) {
    struct Case {
        QList<TextRecognizer::TextBlock> blocks;
        QList<int> linesPerPiece;
    };
    const QList<Case> cases{
        {{block(20, 20)}, {7, 7, 6}},                                 // a terminal full of text
        {{block(20, 9)}, {9}},                                        // too few lines to split
        {{block(20, 1), block(60, 12), block(400, 3)}, {1, 6, 6, 3}}, // a title, a body, a footer
        {{block(20, 48)}, {6, 6, 6, 6, 6, 6, 6, 6}},                  // the same pieces on any pool
        {{}, {}},
    };
    const QSize size(1000, 1600);
    for (const Case &c : cases) {
        const QList<QRect> pieces = TextRecognizer::pieces(c.blocks, size);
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
    const QList<QRect> two = TextRecognizer::pieces({block(0, 12, 0, 990)}, size);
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

// Two windows of text on a desktop; the notes window shows `text`.
QImage twoWindows(const QString &text) {
    using namespace test::corpus;
    return desktop(
        QSize(1400, 760), kLight,
        placed(Placed{{20, 30, 700, 700}, "Quarterly review - Notes", document(kLight, "DejaVu Sans", 15)},
               Placed{{760, 90, 600, 260}, "Planning notes", notes(kLight, 16, text)}));
}

TEST(TextRecognizer, AScreenReadAgainReadsOnlyWhatChangedAndTheSameText) {
    TextRecognizer recognizer(4, "eng", std::chrono::milliseconds(300));
    const QImage before = twoWindows(QString::fromLatin1(test::corpus::kNotes));
    const QImage after =
        twoWindows("Tuesday review\nThe printer order is cancelled\nAction: Maria calls the supplier");
    const QList<RecognizedLine> first = recognizer.recognize(before);
    const qint64 full = recognizer.piecesRead();
    ASSERT_GE(full, 4);
    // The same screen again: nothing is read.
    EXPECT_EQ(recognizer.recognize(before), first);
    EXPECT_EQ(recognizer.piecesRead(), full);
    // One window's text changed: only its pieces are read, and the text is what a full reading gives.
    const QList<RecognizedLine> changed = recognizer.recognize(after);
    const qint64 again = recognizer.piecesRead() - full;
    EXPECT_GE(again, 1);
    EXPECT_LE(again, 3) << "of " << full;
    TextRecognizer fresh(4);
    EXPECT_EQ(changed, fresh.recognize(after));
    // What was kept goes with the recognisers.
    ASSERT_TRUE(test::waitFor([&] { return !recognizer.loaded(); }, 20000));
    recognizer.recognize(before);
    EXPECT_EQ(recognizer.piecesRead(), full + again + full);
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

TEST(TextRecognizer, MissingLanguageDataGivesNothing) {
    TextRecognizer recognizer(1, "no-such-language");
    EXPECT_FALSE(recognizer.warmUp());
    EXPECT_FALSE(recognizer.loaded());
    EXPECT_TRUE(recognizer.recognize(page()).isEmpty());
}
