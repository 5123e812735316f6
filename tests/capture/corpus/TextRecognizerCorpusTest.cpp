// The pooled recogniser against one whole-page pass on the screen corpus: it must hold every word
// of the whole pass, in the same order, on every screen, with any number of recognisers and on a
// busy machine.
#include "ScreenCorpus.h"
#include "TextWords.h"

#include "platform/TextRecognizer.h"

#include <QPainter>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// One whole-page pass per screen, the reference every run is held to.
struct Reference {
    CorpusScreen screen;
    QString whole;
};

const QList<Reference> &references() {
    static const QList<Reference> list = [] {
        TextRecognizer recognizer(1);
        QList<Reference> out;
        for (const CorpusScreen &screen : screenCorpus())
            out.append({screen, readingOrder(recognizer.recognizeWhole(screen.image), screen.image.size())});
        return out;
    }();
    return list;
}

// Every word of the whole pass, in the same line order, on every screen; the differences are quoted.
void expectEveryWord(TextRecognizer &recognizer) {
    ASSERT_TRUE(recognizer.warmUp());
    ASSERT_GE(references().size(), 15);
    for (const Reference &r : references()) {
        const std::string name = r.screen.name.toStdString();
        EXPECT_GE(wordsOf(r.whole).size(), 15) << name; // the whole pass reads the screen
        const QString pooled = readingOrder(recognizer.recognize(r.screen.image), r.screen.image.size());
        const QStringList missing = wordsMissing(r.whole, pooled);
        EXPECT_TRUE(missing.isEmpty()) << name << ": " << recognizer.instances() << " recognisers miss \""
                                       << missing.join(' ').toStdString() << "\"\nwhole:\n"
                                       << r.whole.toStdString() << "\npooled:\n"
                                       << pooled.toStdString();
        // Lines the whole pass may leave out (a panel's footer of buttons) are read too.
        const QString known = r.screen.known.join('\n');
        const QStringList lost = wordsMissing(known, pooled);
        EXPECT_TRUE(lost.isEmpty()) << name << ": " << recognizer.instances() << " recognisers lose \""
                                    << lost.join(' ').toStdString() << "\" of \"" << known.toStdString()
                                    << "\"\npooled:\n"
                                    << pooled.toStdString();
    }
}

// Keeps every core busy with a niced process of its own for as long as it lives (niced the most,
// so the rest of a suite run beside it is not slowed).
class BusyCores {
public:
    BusyCores() {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto *p = m_processes.emplace_back(std::make_unique<QProcess>()).get();
            p->start("nice", {"-n", "19", "sh", "-c", "while :; do :; done"});
            EXPECT_TRUE(p->waitForStarted()) << p->errorString().toStdString();
        }
    }
    ~BusyCores() {
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

class TextRecognizerCorpus : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(TextRecognizerCorpus, PiecesHoldEveryWordOfOneWholePassOnEveryScreen) {
    TextRecognizer recognizer(GetParam());
    expectEveryWord(recognizer);
}

INSTANTIATE_TEST_SUITE_P(Recognisers, TextRecognizerCorpus, ::testing::Values(1, 2, 8));

TEST(TextRecognizerCorpusUnderLoad, PiecesHoldEveryWordWhileEveryCoreIsBusy) {
    TextRecognizer recognizer(8);
    references(); // the reference is read before the load starts
    BusyCores busy;
    expectEveryWord(recognizer);
}

// What a recogniser keeps from one reading makes no difference to the next: the text of a screen
// read again, unchanged or with one window's text changed, is the text of a reading from nothing.
TEST(TextRecognizerKept, AScreenReadAgainGivesTheTextOfAReadingFromNothing) {
    const CorpusScreen screen = screenCorpus().at(6); // three windows side by side
    ASSERT_EQ(screen.name, "desktop-light-side-by-side");
    QImage changed = screen.image.copy();
    {
        // New lines in the planning notes' window only.
        QPainter p(&changed);
        p.fillRect(QRect(801, 118, 778, 301), QColor(250, 250, 250));
        p.setPen(QColor(20, 20, 20));
        p.setFont(corpus::font("DejaVu Sans", 18));
        p.drawText(QRect(815, 132, 740, 280), Qt::AlignLeft | Qt::AlignTop,
                   "Tuesday review\nThe printer stays in the old office\nSend the budget before noon");
    }
    const auto fromNothing = [](const QImage &image) {
        TextRecognizer fresh(2);
        return readingOrder(fresh.recognize(image), image.size());
    };
    TextRecognizer kept(8);
    const QString first = readingOrder(kept.recognize(screen.image), screen.image.size());
    EXPECT_EQ(first, fromNothing(screen.image));
    EXPECT_EQ(readingOrder(kept.recognize(screen.image), screen.image.size()), first);
    const QString after = readingOrder(kept.recognize(changed), changed.size());
    EXPECT_EQ(after, fromNothing(changed));
    EXPECT_NE(after, first);
    EXPECT_TRUE(after.contains("printer stays")) << after.toStdString();
}

TEST(TextWords, AMisreadLetterIsHeldADroppedWordOrAnotherOrderIsNot) {
    EXPECT_EQ(wordsHeld("one two three", "one two three"), 3);
    EXPECT_EQ(wordsHeld("Read the budget.csv file", "read the budget. csv file"), 4); // case, spaces
    EXPECT_EQ(wordsHeld("commit e3alb90 done", "commit e3a1b90 done"), 3);            // one letter in seven
    EXPECT_EQ(wordsHeld("the Mar report", "the Nar report"), 3);
    EXPECT_EQ(wordsHeld("a b10 c", "a bl0 c"), 3);
    EXPECT_EQ(wordsHeld("go on to it", "go an ta it"), 2); // short words whole
    EXPECT_EQ(wordsHeld("question", "quiz"), 0);
    EXPECT_EQ(wordsHeld("first line\nsecond line\nthird", "first line\nthird"), 3);
    EXPECT_EQ(wordsHeld("alpha beta\ngamma delta", "gamma delta\nalpha beta"), 2); // order counts
    EXPECT_EQ(wordsHeld("anything", ""), 0);
}
