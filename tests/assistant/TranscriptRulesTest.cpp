/*
 * Checks the rules for transcript lines as plain functions, without a model or a service. Most
 * tests walk a table whose cases sit just on either side of a limit, so a moved limit or a changed
 * comparison fails a named case. Times are offsets from one fixed moment, which keeps the results
 * independent of when the tests run. The last test covers the gate that mutes the microphone, with
 * a clock it can set by hand.
 */
#include "assistant/TranscriptRules.h"
#include "assistant/EchoGate.h"

#include <gtest/gtest.h>

using namespace pevrix;
namespace R = pevrix::TranscriptRules;
using Upcoming = CalendarService::Upcoming;

namespace {

const QDateTime kT0(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC);

// Each line gets a new id and no translation; the rules are tested on speaker, text and time.
TranscriptLine line(const QString &speaker, const QString &text, qint64 atSecs) {
    return {QUuid::createUuid(), speaker, text, kT0.addSecs(atSecs), std::nullopt};
}

// `count` distinct words starting at word number `from`: "w<from> w<from+1> …".
QString wordRun(int from, int count) {
    // No word occurs twice within a run, so the overlap of two runs is simple counting: wordRun(0,
    // 10) and wordRun(1, 10) share w1 to w9, nine of ten.
    QStringList w;
    for (int i = from; i < from + count; ++i)
        w << QStringLiteral("w%1").arg(i);
    return w.join(' ');
}

// Lets a table hold "kept" and the reasons for dropping in one column.
std::string reasonOf(const std::optional<QString> &r) {
    return r ? r->toStdString() : "keep";
}

} // namespace

TEST(TranscriptRules, WordsAreLowerCasedRunsOfLettersMarksAndNumbers) {
    // The hyphen and the double space separate words without leaving empty ones, and a repeated
    // word is listed twice.
    EXPECT_EQ(R::words("Hello, hello  WORLD-42!"), QStringList({"hello", "hello", "world", "42"}));
    // A decomposed accent is a mark and stays inside its word.
    EXPECT_EQ(R::words(QString::fromUtf8("Cafe\u0301 ok")),
              QStringList({QString::fromUtf8("cafe\u0301"), "ok"}));
    // The vowel signs are marks; if they split words, there would be more than two.
    EXPECT_EQ(R::words(QString::fromUtf8("नमस्ते दोस्त")).size(), 2);
    EXPECT_TRUE(R::words("?! ... --").isEmpty());
}

TEST(TranscriptRules, DuplicatesAreEchoesOfTheOtherSideAndShortRepeatsWithinHalfAMinute) {
    // One on each side of the longest text that can count as a repeat.
    const QString twelve = wordRun(0, 12), thirteen = wordRun(0, 13);
    struct Case {
        const char *name;
        QList<TranscriptLine> lines;
        QString text, speaker;
        qint64 atSecs;
        std::string reason;
    };
    // An echo is a match with the other speaker's line, a repeat with the same speaker's. Runs
    // from 0 and 30 share w30 to w99, 70 words of 100; from 31 they share 69. A repeat needs more:
    // nine of ten words is enough, eight is not. The limit of 12 words holds for repeats only, as
    // the echo of 100 words shows.
    const QList<Case> cases{
        // Overlap is shared distinct words over the larger count: 70 of 100 is an echo, 69 is not.
        {"echo at 0.7", {line("Them", wordRun(0, 100), 0)}, wordRun(30, 100), "You", 5, "echo of Them"},
        {"kept at 0.69", {line("Them", wordRun(0, 100), 0)}, wordRun(31, 100), "You", 5, "keep"},
        {"echo either way", {line("You", wordRun(0, 10), 0)}, wordRun(0, 10), "Them", 5, "echo of You"},
        {"repeat of 12 words", {line("Them", twelve, 0)}, twelve, "Them", 10, "repeat"},
        {"13 words never repeat", {line("Them", thirteen, 0)}, thirteen, "Them", 10, "keep"},
        {"repeat at 0.9", {line("You", wordRun(0, 10), 0)}, wordRun(1, 10), "You", 3, "repeat"},
        {"kept at 0.8", {line("You", wordRun(0, 10), 0)}, wordRun(2, 10), "You", 3, "keep"},
        {"30 s apart is near", {line("Them", twelve, 0)}, twelve, "Them", 30, "repeat"},
        {"31 s apart is kept", {line("Them", twelve, 0)}, twelve, "Them", 31, "keep"},
        // The walk stops at the first line more than 30 s older, even when an older one matches.
        {"stops at an old line",
         {line("Them", twelve, 0), line("You", "something else", 40)},
         twelve,
         "Them",
         75,
         "keep"},
        // A later line far away is skipped, an earlier near one still counts.
        {"skips far later lines",
         {line("Them", twelve, 0), line("You", "x y", 100)},
         twelve,
         "Them",
         20,
         "repeat"},
        {"punctuation only", {}, "?!...", "You", 0, "empty"},
        {"an empty line is no match", {line("Them", "...", 0)}, "hello there", "You", 1, "keep"},
        {"case and punctuation ignored",
         {line("Them", "Hello, there!", 0)},
         "hello there",
         "Them",
         2,
         "repeat"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reasonOf(R::duplicateReason(c.lines, c.text, c.speaker, kT0.addSecs(c.atSecs))), c.reason)
            << c.name;
}

TEST(TranscriptRules, LinesGoAfterEveryLineNotLaterThanThem) {
    // Two lines share second 5, to show where a third one of that time goes.
    const QList<TranscriptLine> lines{line("You", "a", 0), line("Them", "b", 5), line("You", "c", 5),
                                      line("Them", "d", 9)};
    EXPECT_EQ(R::insertionIndex(lines, kT0.addSecs(10)), 4);
    // Lines of the same time therefore keep the order in which they arrived.
    EXPECT_EQ(R::insertionIndex(lines, kT0.addSecs(5)), 3); // after the lines of the same time
    EXPECT_EQ(R::insertionIndex(lines, kT0.addSecs(1)), 1);
    EXPECT_EQ(R::insertionIndex(lines, kT0.addSecs(-1)), 0);
    // An empty transcript takes its first line at index 0.
    EXPECT_EQ(R::insertionIndex({}, kT0), 0);
}

TEST(TranscriptRules, ContextIsTheLastThreeLinesCutTo200Characters) {
    const QString arabic = QString::fromUtf8("مرحبا بكم");
    const QList<TranscriptLine> lines{line("You", "zero", 0), line("Them", "one", 1), line("You", arabic, 2),
                                      line("Them", "three", 3)};
    // The last three lines are picked first and the Arabic one is left out after that: "zero" does
    // not move up to fill the gap.
    EXPECT_EQ(R::context(lines, false), "one three");
    EXPECT_EQ(R::context(lines, true), "one " + arabic + " three");
    const QString longText = QString(300, 'x');
    // Joined, the text has 304 characters. The cut keeps the last 200, so the newest words
    // survive: 196 of the x and the 4 of " end".
    EXPECT_EQ(R::context({line("You", longText, 0), line("Them", "end", 1)}, false),
              QString(196, 'x') + " end");
    // The line break appears only between two parts that are both there.
    EXPECT_EQ(R::prompt("hint", "ctx"), "hint\nctx");
    EXPECT_EQ(R::prompt("", "ctx"), "ctx");
    EXPECT_EQ(R::prompt("hint", ""), "hint");
    for (const char *mode : {"ur", "ar", "auto"})
        EXPECT_TRUE(R::acceptsArabic(mode)) << mode;
    // An empty mode is not treated as "auto".
    for (const char *mode : {"en", "hinglish", "hi", "de", ""})
        EXPECT_FALSE(R::acceptsArabic(mode)) << mode;
}

TEST(TranscriptRules, AlreadyInTheTargetLanguage) {
    struct Case {
        const char *text, *language;
        bool already;
    };
    // Text without letters needs no translation into any language. English allows plain Latin
    // letters only, so one accent is enough to say no. Hindi goes by share: the Devanagari word
    // has 6 characters, marks included, so with "hello" it makes up 6 of 11 and passes, but with
    // "hello world" only 6 of 16. For Spanish and Hinglish, any letters mean the text is sent.
    for (const Case &c :
         {Case{"Hello, world 42", "English", true}, Case{"Café au lait", "English", false},
          Case{"12345 !", "English", true}, Case{"12345", "Hinglish", true}, Case{"12345", "Spanish", true},
          Case{"hello", "Hinglish", false}, Case{"hola", "Spanish", false},
          // Devanagari vowel signs and the virama are marks, counted as letters.
          Case{"नमस्ते", "Hindi", true}, Case{"नमस्ते hello", "Hindi", true},
          Case{"नमस्ते hello world", "Hindi", false}, Case{"नमस्ते", "English", false}})
        EXPECT_EQ(R::alreadyIn(QString::fromUtf8(c.text), c.language), c.already)
            << c.text << " " << c.language;
}

TEST(TranscriptRules, LooksLikeAQuestion) {
    struct Case {
        const char *text;
        bool question;
    };
    // A question mark at the end decides alone, however short the text and whatever spaces
    // surround it. Without one, the text must open with a known question word and have at least
    // three words. "Whatever" shows that the whole first word is compared, and "what  is" that a
    // double space does not add a word.
    for (const Case &c :
         {Case{"Really?", true}, Case{"  ok ?  ", true}, Case{"What is it", true}, Case{"how are", false},
          Case{"Whatever you say now", false}, Case{"Can you hear me", true}, Case{"can you", false},
          Case{"Kya haal hai", true}, Case{"WALK ME through it", true}, Case{"The plan is fine.", false},
          Case{"what  is", false}})
        EXPECT_EQ(R::looksLikeQuestion(c.text), c.question) << c.text;
}

TEST(TranscriptRules, AutomaticAnswersForTheOtherSidesQuestionsAtMostEvery20Seconds) {
    struct Case {
        const char *name;
        QString speaker;
        bool autoSuggest, busy;
        // Empty when no automatic answer was given yet, which counts as long enough ago.
        std::optional<qint64> sinceMs;
        QString text;
        bool answer;
    };
    const QString q = "What is your notice period?";
    // Each refused case after the timing ones changes a single condition of the first. At exactly
    // 20 s the answer is still no; the gap has to be longer.
    for (const Case &c : {Case{"first", "Them", true, false, std::nullopt, q, true},
                          Case{"21 s later", "Them", true, false, 21000, q, true},
                          Case{"19 s later", "Them", true, false, 19000, q, false},
                          Case{"20 s later", "Them", true, false, 20000, q, false},
                          Case{"from You", "You", true, false, std::nullopt, q, false},
                          Case{"busy", "Them", true, true, std::nullopt, q, false},
                          Case{"off", "Them", false, false, std::nullopt, q, false},
                          Case{"no question", "Them", true, false, std::nullopt, "Fine.", false}})
        EXPECT_EQ(R::wantsAutoAnswer(c.speaker, c.autoSuggest, c.busy, c.sinceMs, c.text), c.answer)
            << c.name;
    EXPECT_EQ(R::autoAnswerRequest("Why?"),
              "They just asked: \"Why?\". Give me the exact words to say back.");
}

TEST(TranscriptRules, ResumedClockRunsFromTheStartToTheEndOrNow) {
    MeetingSession s;
    s.startedAt = kT0;
    s.endedAt = kT0.addMSecs(128900);
    // 128.9 s become 128, and the given time of 5000 s is ignored because the session has an end.
    EXPECT_EQ(R::resumedElapsed(s, kT0.addSecs(5000)), 128); // truncated
    s.endedAt.reset();
    // Without an end, the clock runs up to the given time.
    EXPECT_EQ(R::resumedElapsed(s, kT0.addSecs(75)), 75);
    s.endedAt = kT0.addSecs(-30);
    // An end before the start gives zero, never a negative time.
    EXPECT_EQ(R::resumedElapsed(s, kT0.addSecs(75)), 0);
    // The time listened counts over the time it lay saved between its periods.
    s.duration = 1860;
    // A stored duration wins over both times, here over an end before the start and a day of
    // waiting.
    EXPECT_EQ(R::resumedElapsed(s, kT0.addDays(1)), 1860);
}

TEST(TranscriptRules, NotesRequestAndAnswer) {
    const QString request = R::notesRequest("[09:30:00] You: hi", "German");
    EXPECT_TRUE(
        request.startsWith("Write meeting notes for this transcript (\"You\" is the user, \"Them\" is the "
                           "other side).\nFirst line: a short title (max 6 words), no markdown.\nThen "));
    EXPECT_TRUE(
        request.endsWith("(bullets, omit if none).\nWrite in German.\n\nTranscript:\n[09:30:00] You: hi"));
    // Without a language its line stays empty, which makes three line breaks instead of two.
    EXPECT_TRUE(R::notesRequest("x", "").endsWith("omit if none).\n\n\nTranscript:\nx"));
    // A long transcript is cut to 60000 characters; the heading directly before them shows that no
    // more were kept.
    EXPECT_TRUE(R::notesRequest(QString(70000, 'y'), "").endsWith("Transcript:\n" + QString(60000, 'y')));

    struct Case {
        const char *answer, *title, *summary;
    };
    // The first line becomes the title without its Markdown marks and surrounding blanks, and the
    // rest becomes the summary without blank lines at either end. An answer of one line has an
    // empty summary.
    for (const Case &c :
         {Case{"## Budget Review\n\n## Key takeaways\n- a\n", "Budget Review", "## Key takeaways\n- a"},
          Case{"Only a title", "Only a title", ""}, Case{"**\tTitle **\nBody", "Title", "Body"},
          Case{"", "", ""},
          // Every line break counts as one: CR LF, CR alone, the Unicode line and paragraph separators.
          Case{"Budget Review\r\n## Decisions\r\n- a\r\n", "Budget Review", "## Decisions\n- a"},
          Case{"Budget Review\r## Decisions\r- a", "Budget Review", "## Decisions\n- a"},
          Case{"Budget Review\u2028## Decisions\u2029- a", "Budget Review", "## Decisions\n- a"}}) {
        const R::Notes notes = R::parseNotes(c.answer);
        EXPECT_EQ(notes.title, c.title) << c.answer;
        EXPECT_EQ(notes.summary, c.summary) << c.answer;
    }
    // A title is cut at 80 characters, in case the answer ignores the request for a short one.
    EXPECT_EQ(R::parseNotes(QString(100, 'T')).title, QString(80, 'T'));
}

TEST(TranscriptRules, AutoStartWindowAndMeetingKeys) {
    const auto meeting = [](const QString &id, qint64 startSecs, const QString &title = "Standup") {
        return Upcoming{id, title, kT0.addSecs(startSecs), kT0.addSecs(startSecs + 1800), {}};
    };
    struct Case {
        qint64 startSecs;
        bool starts;
    };
    // The window runs from 180 s after a meeting's start to 30 s before it, with both ends
    // included. A negative number is a meeting that has already begun.
    for (const Case &c : {Case{-200, false}, Case{-181, false}, Case{-180, true}, Case{25, true},
                          Case{30, true}, Case{31, false}})
        EXPECT_EQ(R::meetingToStart({meeting("u/1", c.startSecs)}, kT0, {}).has_value(), c.starts)
            << c.startSecs;

    // The first one in the window that was not started yet.
    const QList<Upcoming> list{meeting("old/1", -400), meeting("a/1", -60), meeting("b/1", 10)};
    // The first meeting began 400 s ago and is out of the window, so the second is taken.
    EXPECT_EQ(R::meetingToStart(list, kT0, {})->id, "a/1");
    EXPECT_EQ(R::meetingToStart(list, kT0, {"a/1"})->id, "b/1");
    // With both already started there is nothing left to start, and the old one is still not
    // chosen.
    EXPECT_FALSE(R::meetingToStart(list, kT0, {"a/1", "b/1"}));

    // With a UID: the occurrence, so a daily meeting starts again the next day.
    const QString today = Meetings::occurrenceId("daily@x", kT0),
                  tomorrow = Meetings::occurrenceId("daily@x", kT0.addDays(1));
    EXPECT_NE(R::meetingKey(meeting(today, 0)), R::meetingKey(meeting(tomorrow, 86400)));
    // Without one: each refresh makes a new id, the key stays.
    EXPECT_EQ(R::meetingKey(meeting(Meetings::occurrenceId("", kT0), 0)),
              R::meetingKey(meeting(Meetings::occurrenceId("", kT0), 0)));
    // Without a UID the title is part of the key, so two meetings at the same time stay apart.
    EXPECT_NE(R::meetingKey(meeting(Meetings::occurrenceId("", kT0), 0, "A")),
              R::meetingKey(meeting(Meetings::occurrenceId("", kT0), 0, "B")));
}

TEST(EchoGate, MutesTheMicrophoneFor350MillisecondsAfterTheOtherSide) {
    qint64 now = 1000;
    // The gate asks this function for the time, so changing the variable moves its clock.
    EchoGate gate([&now] { return now; });
    EXPECT_FALSE(gate.suppress()); // nothing heard yet
    gate.stamp();
    struct Case {
        qint64 afterMs;
        bool muted;
    };
    // Stamped at 1000, the gate is closed up to 1349 and open from 1350. Asking does not prolong
    // the mute: the question at 349 ms leaves 350 ms free.
    for (const Case &c : {Case{0, true}, Case{349, true}, Case{350, false}, Case{5000, false}}) {
        now = 1000 + c.afterMs;
        EXPECT_EQ(gate.suppress(), c.muted) << c.afterMs;
    }
}
