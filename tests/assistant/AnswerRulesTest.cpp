/*
 * Pins the text rules around an answer: how elapsed time is shown, how two answers are reduced and
 * compared, and what goes into the prompts, the history and the chat title. The double check is
 * covered stage by stage: mainAnswers and secondAnswers pull normalized answers out of replies,
 * sameAnswer compares two of them, and verdict turns two lists into the text shown to the user.
 * The functions are called statically with values passed in, so no model object is built and no
 * test depends on another. Expected texts are spelled out in full, so a change of wording in the
 * code has to be made here too.
 */
#include "assistant/AnswerPrompt.h"
#include "assistant/AssistantModel.h"
#include "assistant/DoubleCheck.h"
#include "store/Graphemes.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

QString u(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// Id and time differ at each call, so expectations can rest only on the speaker and the text.
TranscriptLine line(const QString &speaker, const QString &text) {
    return {QUuid::createUuid(), speaker, text, QDateTime::currentDateTimeUtc(), std::nullopt};
}

} // namespace

TEST(AnswerRules, ElapsedText) {
    // Minutes have two digits and hours appear only from 3600 seconds on, without padding: 247 is
    // 4 * 60 + 7 and gives 04:07, while 3723 is 3600 + 2 * 60 + 3 and gives 1:02:03.
    for (const auto &[seconds, text] :
         std::initializer_list<std::pair<int, const char *>>{{0, "00:00"},
                                                             {59, "00:59"},
                                                             {247, "04:07"},
                                                             {3599, "59:59"},
                                                             {3600, "1:00:00"},
                                                             {3723, "1:02:03"},
                                                             {36005, "10:00:05"}}) {
        EXPECT_EQ(AssistantModel::elapsedText(seconds), text) << seconds;
    }
}

// Normalizing lowercases the text and drops a leading option letter, one closing note in
// parentheses and the punctuation at both ends. Punctuation inside stays, which is why 3.5 keeps
// its point.
TEST(AnswerRules, NormalizeAnswer) {
    // Only the last note goes: "a (b) (c)" loses "(c)", and the ")" then left at the end falls as
    // outer punctuation, giving "a (b". The leading "a" stays because no point or parenthesis
    // follows it directly.
    for (const auto &[in, out] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Globalization (E)", "globalization"},
             {" B) Paris.", "paris"},
             {"production line worker (5th option)", "production line worker"},
             {"Paris (capital).", "paris"},
             {"(only a note)", ""},
             {"", ""},
             {"\t42 ", "42"},
             {"d. All of the above.", "all of the above"},
             {"I. one", "i. one"}, // only the letters A to H are options
             {"a (b) (c)", "a (b"},
             // Unicode white space around the parenthesis and after the option letter.
             {"Paris\u2003(capital)", "paris"},
             {"B)\u00A0Paris", "paris"},
             // Marks belong to the word; outer punctuation goes.
             {"\u00BFCafe\u0301?", "cafe\u0301"},
             {"3.5.", "3.5"},
             // A minus before a number stays; one before anything else goes.
             {"-5", "-5"},
             {" -5.", "-5"},
             {"- 5", "5"},
             {"-x", "x"},
             {"\u201CQuoted\u201D", "quoted"}}) {
        EXPECT_EQ(DoubleCheck::normalizeAnswer(u(in)), u(out)) << in;
    }
}

// Two answers agree when they are equal, when one holds the other as whole words, or when they
// share enough of their words. An empty answer agrees with nothing, not even another empty one.
TEST(AnswerRules, SameAnswer) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    // The share is common words over distinct words of both: 3 of 5 (0.6) agrees, 2 of 4 (0.5)
    // does not, and "a b c" with "a b d e" has 2 of 5. So exactly half is too little.
    for (const Case &c :
         {Case{"globalization", "globalization", true}, Case{"paris", "paris", true}, Case{"", "", false},
          Case{"", "paris", false}, Case{"paris", "paris france", true},
          Case{"production line worker", "line worker", true},
          Case{"red green blue yellow", "red green blue purple", true},  // 3 of 5 words
          Case{"the french revolution", "french revolution era", false}, // 2 of 4
          Case{"a b c", "a b d e", false},
          // Containment only at word boundaries; a number with its point or separators is one word.
          Case{"c", "carbon dioxide", false}, Case{"carbon", "carbon dioxide", true}, Case{"4", "42", false},
          Case{"-5", "5", false}, Case{"possible", "impossible", false}, Case{"3", "3.5", false},
          Case{"3.5", "3.5 apples", true}, Case{"1", "1,000", false}, Case{"1,000", "1,000 people", true},
          Case{"1, 2", "2", true}, Case{"cafe\u0301", "cafe\u0301 noir", true},
          Case{"cafe", "cafe\u0301", false}}) {
        EXPECT_EQ(DoubleCheck::sameAnswer(u(c.a), u(c.b)), c.same) << c.a << " | " << c.b;
        // Swapped arguments must give the same result, since either side may be the longer one:
        // "line worker" lies inside "production line worker" whichever comes first.
        EXPECT_EQ(DoubleCheck::sameAnswer(u(c.b), u(c.a)), c.same) << c.b << " | " << c.a;
    }
    // A minus counts as a sign only where no word runs into it, so "x-5" splits into x and 5 while
    // "-5" stays whole. Points and commas hold a word together only between digits: "3.5," loses
    // its comma and "a.b" splits.
    EXPECT_EQ(DoubleCheck::words(u("x-5 -5 3.5, 1,000 a.b")),
              QStringList({"x", "5", "-5", "3.5", "1,000", "a", "b"}));
}

TEST(AnswerRules, Verdict) {
    // The blank line in front makes the verdict a paragraph of its own when it follows the answer
    // text.
    const QString checked = u("\n\n\u2713 Double-checked");
    struct Case {
        QStringList main, second;
        QString text;
    };
    // The lists are paired by position and questions are numbered from 1: with a, b, c against a,
    // x, y the pairs at index 1 and 2 differ, so questions 2 and 3 are named and x and y quoted. A
    // lone answer is called "this answer"; with several, the number is given even if just one
    // differs.
    for (const Case &c :
         {Case{{"globalization"}, {"globalization"}, checked},
          Case{{"42"},
               {"24"},
               u("\n\n\u26A0\uFE0F **Low confidence** on this answer: a second check picked \u201C24\u201D. "
                 "Check it yourself.")},
          Case{{"a", "b", "c"},
               {"a", "x", "y"},
               u("\n\n\u26A0\uFE0F **Low confidence** on question 2, question 3: a second check picked "
                 "\u201Cx\u201D, \u201Cy\u201D. Check it yourself.")},
          Case{{"a", "b"},
               {"z", "b"},
               u("\n\n\u26A0\uFE0F **Low confidence** on question 1: a second check picked \u201Cz\u201D. "
                 "Check it "
                 "yourself.")},
          // Answers past the end of the reply are not compared.
          Case{{"a", "b"}, {"a"}, checked},
          // An empty answer never agrees.
          Case{{""},
               {"x"},
               u("\n\n\u26A0\uFE0F **Low confidence** on this answer: a second check picked \u201Cx\u201D. "
                 "Check "
                 "it yourself.")}}) {
        EXPECT_EQ(DoubleCheck::verdict(c.main, c.second), c.text) << c.main.join('|').toStdString();
    }
}

TEST(AnswerRules, AnswerLines) {
    // The extracted answer is already normalized: the option note "(E)" and the capital are gone.
    EXPECT_EQ(
        DoubleCheck::mainAnswers(u("**Question:** Which?\n\n**Answer:** Globalization (E)\n\n**Why:**\n- x")),
        QStringList{"globalization"});
    // A line counts when it starts with "Answer:" in any case, after optional white space and bold
    // marks, so "The answer: 7" is passed over. A bare "Answer:" still yields an empty entry,
    // which holds its place for the pairing by position in verdict.
    EXPECT_EQ(DoubleCheck::mainAnswers(u("  **ANSWER:** B) Paris.\n\tAnswer: 42\nThe answer: 7\nAnswer:")),
              QStringList({"paris", "42", ""}));
    EXPECT_EQ(DoubleCheck::mainAnswers(u("Paris is the capital.")), QStringList());
    // NONE adds no entry, even after real answers; alone it gives an empty list rather than a list
    // with one empty answer.
    EXPECT_EQ(DoubleCheck::secondAnswers(u("ANSWER: Globalization\nanswer: Paris\nNONE")),
              QStringList({"globalization", "paris"}));
    EXPECT_EQ(DoubleCheck::secondAnswers(u("NONE")), QStringList());
    EXPECT_EQ(DoubleCheck::secondAnswers(u("")), QStringList());
}

TEST(AnswerRules, PromptsAreTheBuiltInTexts) {
    const QString &base = AnswerPrompt::baseSystemPrompt();
    // Sizes, line count and both ends stand in for the whole text, so an edit that changes the
    // length has to update the numbers. UTF-8 bytes exceed UTF-16 units by 20 because of the
    // characters outside ASCII.
    EXPECT_EQ(base.toUtf8().size(), 3324);
    EXPECT_EQ(base.size(), 3304);
    EXPECT_EQ(base.count(u'\n'), 36);
    EXPECT_TRUE(base.startsWith(u("You are Pevrix, a real-time assistant")));
    EXPECT_TRUE(base.endsWith(u("if you can't tell, say so in one line.")));
    const QString &checker = DoubleCheck::checkerPrompt();
    EXPECT_EQ(checker.toUtf8().size(), 500);
    EXPECT_EQ(checker.count(u'\n'), 4);
    EXPECT_TRUE(checker.endsWith(u("If there is no question, reply: NONE")));

    // An empty language and empty mode instructions add nothing, not even a separator.
    EXPECT_EQ(AnswerPrompt::systemPrompt("", ""), base);
    EXPECT_EQ(AnswerPrompt::systemPrompt("French", ""), base + u("\n\nAlways answer in French."));
    // Mode text is appended as it is after a blank line, with its own trailing newline kept.
    EXPECT_EQ(AnswerPrompt::systemPrompt("", "Mode \u2014 X:\nbe short\n"),
              base + u("\n\nMode \u2014 X:\nbe short\n"));
}

TEST(AnswerRules, TranscriptTail) {
    EXPECT_EQ(AnswerPrompt::recentTranscript({}, 8000), "");
    const QList<TranscriptLine> two{line("You", "Hello there"), line("Them", "What is your name?")};
    EXPECT_EQ(AnswerPrompt::recentTranscript(two, 8000), u("You: Hello there\nThem: What is your name?"));
    // The cut may fall inside a line, and the speaker is not put back: "your name?" is exactly 10
    // characters.
    EXPECT_EQ(AnswerPrompt::recentTranscript(two, 10), u("your name?"));
    // The joining newline counts too. The last line with its speaker is 24 characters, so a limit
    // of 25 yields that line with the newline in front.
    EXPECT_EQ(AnswerPrompt::recentTranscript(two, 25), u("there\nThem: What is your name?").right(25));
    // Cuts count user-perceived characters: a thumb with its skin tone is one.
    const QString thumb = u("\U0001F44D\U0001F3FD");
    const QList<TranscriptLine> thumbs{line("Them", thumb + thumb + thumb)};
    EXPECT_EQ(AnswerPrompt::recentTranscript(thumbs, 2), thumb + thumb);

    // Walking back from the last line gives the same tail as cutting the whole text.
    QList<TranscriptLine> many;
    // Lines vary in speaker and in length (one to four repeats), and the accent is a separate code
    // point, so cuts land at many kinds of places.
    for (int i = 0; i < 3000; ++i)
        many.append(line(i % 2 ? "Them" : "You", QString("line %1 cafe\u0301 ").arg(i).repeated(1 + i % 4)));
    QStringList all;
    for (const TranscriptLine &l : many)
        all.append(l.speaker + ": " + l.text);
    // Limits 1 and 7 end within the last line, 8000 spans many lines, and 200000 exceeds the whole
    // text, which must then come back complete.
    for (qsizetype limit : {1, 7, 8000, 200000}) {
        EXPECT_EQ(AnswerPrompt::recentTranscript(many, limit), Graphemes::suffix(all.join('\n'), limit))
            << limit;
    }
}

TEST(AnswerRules, HistoryOfTheLastFourTurns) {
    QList<Turn> turns;
    for (const char *q : {"q1", "q2", "q3", "q4", "q5"})
        turns.append({QUuid::createUuid(), q, QString("a") + q, std::nullopt});
    turns[2].answer.clear(); // q3: empty, still one of the four
    const QList<ChatMessage> h = AnswerPrompt::history(turns);
    // Of q2 to q5 the empty q3 is dropped, leaving three turns of two messages. Were q3 left out
    // before counting, q1 would move in and there would be eight.
    ASSERT_EQ(h.size(), 6);
    QStringList texts;
    for (const ChatMessage &m : h)
        texts << m.role + ":" + m.text;
    EXPECT_EQ(texts, QStringList({"user:q2", "assistant:aq2", "user:q4", "assistant:aq4", "user:q5",
                                  "assistant:aq5"}));
    for (const ChatMessage &m : h)
        EXPECT_FALSE(m.imageBase64.has_value());
}

TEST(AnswerRules, ChatTitle) {
    const QString eighty(80, u'x');
    EXPECT_EQ(AnswerPrompt::chatTitle(eighty), eighty);
    // Up to 80 characters stay as they are; a longer title is cut to 77 plus the ellipsis.
    EXPECT_EQ(AnswerPrompt::chatTitle(eighty + u'y'), QString(77, u'x') + QChar(0x2026));
    // White space at the ends goes, and a line break inside becomes a space, so the title fits on
    // one line.
    EXPECT_EQ(AnswerPrompt::chatTitle(u(" \tWhat is\nthis?\t ")), u("What is this?"));
    const QString thumb = u("\U0001F44D\U0001F3FD");
    EXPECT_EQ(AnswerPrompt::chatTitle(thumb.repeated(81)), thumb.repeated(77) + QChar(0x2026));
    // Length is in user-perceived characters: 80 thumbs take 320 UTF-16 units and are still not
    // cut.
    EXPECT_EQ(AnswerPrompt::chatTitle(thumb.repeated(80)), thumb.repeated(80));
}
