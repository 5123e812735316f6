// The pooled recogniser against one whole-page pass on the screen corpus: it must hold the words
// of the whole pass, in the same order, on every screen.
#include "ScreenCorpus.h"
#include "TextWords.h"

#include "platform/TextRecognizer.h"

#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

TEST(TextRecognizerCorpus, PiecesHoldTheWordsOfOneWholePassOnEveryScreen) {
    // Eight recognisers on any machine: the pieces, and so the result, do not depend on the cores.
    TextRecognizer recognizer(8);
    ASSERT_TRUE(recognizer.warmUp());
    const QList<CorpusScreen> screens = screenCorpus();
    ASSERT_GE(screens.size(), 6);
    for (const CorpusScreen &screen : screens) {
        const QString whole = readingOrder(recognizer.recognizeWhole(screen.image), screen.image.size());
        const QString pooled = readingOrder(recognizer.recognize(screen.image), screen.image.size());
        const qsizetype words = wordsOf(whole).size();
        EXPECT_GE(words, 40) << screen.name.toStdString(); // the whole pass reads the screen
        EXPECT_GE(wordsHeld(whole, pooled), 0.99 * double(words)) << screen.name.toStdString() << "\nwhole:\n"
                                                                  << whole.toStdString() << "\npooled:\n"
                                                                  << pooled.toStdString();
    }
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
