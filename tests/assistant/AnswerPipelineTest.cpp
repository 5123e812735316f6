// What an answer sends, against the fake service: whole message lists, as the service received them.
#include "ModelFixture.h"
#include "assistant/AnswerPrompt.h"
#include "assistant/DoubleCheck.h"
#include "platform/AtomicFile.h"
#include "store/Graphemes.h"
#include "store/Log.h"

#include <QDir>
#include <QFile>

#include <QProcess>
#include <QSemaphore>
#include <atomic>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Ends with the opening <<< of a quoted block; the cases add the recognized text and the closing
// >>>.
const QString kScreenTextIntro =
    "Text read from the screen, top to bottom (exact wording: use it to read questions, options and numbers "
    "precisely; use the image for layout and anything the text misses):\n<<<\n";
// Expected only in the cases that also send the screen's text; those same cases expect medium
// effort and a check.
const QString kClosingRule =
    "\n\nBefore answering, read the question carefully and weigh every option; then give "
    "only the final answer in the layout.";
const QString kTranscriptIntro =
    "Live conversation transcript (\"You\" is me, \"Them\" is the other side; most recent last):\n";
// Goes with each picture, also in the cases where the text read from the screen is left out.
const QString kAttached = "A screenshot of my screen is attached.\n\n";

TranscriptLine line(const QString &speaker, const QString &text) {
    return {QUuid::createUuid(), speaker, text, QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC),
            std::nullopt};
}

// Messages are written as "role | text | picture", with "-" for no picture. The extra text follows
// the base prompt directly, so it brings its own blank lines.
QString systemMessage(const QString &extra = {}) {
    return "system | " + AnswerPrompt::baseSystemPrompt() + extra + " | -";
}

class AnswerPipeline : public ModelFixture {};

} // namespace

// Runs one table of questions through new models and compares each request as a whole. The
// expected lists hold the full wording and order, so a change to either shows up here.
TEST_F(AnswerPipeline, MessageLists) {
    const QString base = AnswerPrompt::baseSystemPrompt();
    const QString pic1 = ScriptedScreen::pictureBase64(1), text1 = ScriptedScreen::textOf(1);
    struct Case {
        const char *name;
        std::function<void(AssistantModel &)> act;
        QString display;
        QStringList messages;
        // Without a value the request must lack the field altogether, not merely send it empty.
        std::optional<QString> effort;
        QStringList check; // empty: no second request
        int captures;
        // False for the case that calls run() directly, as the "ask" event comes from ask() alone.
        bool reportsAsk = true;
    };
    // Each case expects picture 1 and its text, which depends on the captures being cleared before
    // every round. A context that is present but empty still adds its blank line, as "user | \n\n"
    // shows.
    const QList<Case> cases{
        {"empty question, no lines",
         [](AssistantModel &m) { m.ask(" \n"); },
         "What's on my screen?",
         {systemMessage(), "user | " + kAttached + kScreenTextIntro + text1 + "\n>>>\n\nRequest: " +
                               AnswerPrompt::kWhatsOnMyScreen + kClosingRule + " | " + pic1},
         "medium",
         {"system | " + DoubleCheck::checkerPrompt() + " | -",
          "user | Screenshot attached.\nText read from the screen, top to bottom:\n<<<\n" + text1 +
              "\n>>> | " + pic1},
         1},
        {"empty question with lines",
         [](AssistantModel &m) {
             // With a transcript the picture is still sent, but the screen's text, the closing
             // rule and the check are not expected.
             AssistantModelPeer::setLines(m, {line("You", "Hi"), line("Them", "What's your notice period?")});
             m.ask("");
         },
         "Answer their question",
         {systemMessage(), "user | " + kTranscriptIntro + "You: Hi\nThem: What's your notice period?\n\n" +
                               kAttached + "Request: " + AnswerPrompt::kAnswerTheirQuestion + " | " + pic1},
         std::nullopt,
         {},
         1},
        {"typed question, defaults",
         [](AssistantModel &m) { m.ask("\tWhich planet is red?  "); },
         "Which planet is red?",
         {systemMessage(), "user | " + kAttached + kScreenTextIntro + text1 +
                               "\n>>>\n\nRequest: Which planet is red?" + kClosingRule + " | " + pic1},
         "medium",
         {"system | " + DoubleCheck::checkerPrompt() + " | -",
          "user | Screenshot attached.\nText read from the screen, top to bottom:\n<<<\n" + text1 +
              "\n>>> | " + pic1},
         1},
        {"no screenshot",
         [this](AssistantModel &m) {
             // Changed here, after the loop has restored the defaults, so the setting holds for
             // this case alone.
             settings().setIncludeScreenshot(false);
             m.ask("Which planet is red?");
         },
         "Which planet is red?",
         {systemMessage(), "user | Request: Which planet is red? | -"},
         std::nullopt,
         {},
         0},
        {"empty extra context",
         [](AssistantModel &m) { m.run("Context?", "Context?", QString(""), std::nullopt, false); },
         "Context?",
         {systemMessage(), "user | \n\n" + kAttached + "Request: Context? | " + pic1},
         std::nullopt,
         {},
         1,
         false},
        {"answer language and mode",
         [this](AssistantModel &m) {
             // The language rule is expected before the mode's text, and both belong to the system
             // message, not to the user's.
             settings().setAnswerLanguage("French");
             Mode mode = modes.create(std::nullopt);
             mode.name = "Pirate";
             mode.instructions = "Answer as a pirate.";
             modes.update(mode);
             modes.setActiveID(mode.id);
             settings().setIncludeScreenshot(false);
             m.ask("Hello");
         },
         "Hello",
         {systemMessage("\n\nAlways answer in French.\n\nMode \u2014 Pirate:\nAnswer as a pirate.\n"),
          "user | Request: Hello | -"},
         std::nullopt,
         {},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The service keeps the requests of earlier cases, so this marks where the current one
        // begins.
        const qsizetype before = service.requests().size();
        // Starts the picture numbers again from 1, on which the expected messages are built.
        screen.captures.clear();
        // Removing the keys brings back the defaults, whatever the case before has set.
        prefs.remove("includeScreenshot");
        prefs.remove("answerLanguage");
        modes.setActiveID("general");
        AssistantModel &m = makeModel();
        c.act(m);
        ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
        EXPECT_EQ(m.status(), "");
        ASSERT_EQ(m.turns().size(), 1);
        EXPECT_EQ(m.turns()[0].question, c.display);
        EXPECT_EQ(screen.captures.size(), c.captures);
        // The picture is decoded for the turn beside the request.
        EXPECT_EQ(waitFor([&] { return m.turns()[0].screenshot.has_value(); }, c.captures > 0 ? 5000 : 50),
                  c.captures > 0);
        const QList<FakeService::Request> sent = service.requests().mid(before);
        QList<FakeService::Request> answer, check;
        // Only the check carries the kind header, so it separates the two requests, whichever
        // arrived first.
        for (const auto &r : sent)
            (r.header("x-pevrix-kind") == "check" ? check : answer).append(r);
        ASSERT_EQ(answer.size(), 1);
        EXPECT_EQ(messagesOf(answer[0]), c.messages);
        EXPECT_EQ(answer[0].json().value("model").toString(), "gpt-6.2-sol");
        EXPECT_EQ(answer[0].json().contains("reasoning_effort"), c.effort.has_value());
        if (c.effort) {
            EXPECT_EQ(answer[0].json().value("reasoning_effort").toString(), *c.effort);
        }
        EXPECT_FALSE(answer[0].hasHeader("x-pevrix-kind"));
        ASSERT_EQ(check.size(), c.check.isEmpty() ? 0 : 1);
        if (!c.check.isEmpty()) {
            EXPECT_EQ(messagesOf(check[0]), c.check);
            EXPECT_EQ(check[0].json().value("reasoning_effort").toString(), "medium");
            EXPECT_TRUE(m.turns()[0].answer.endsWith("\n\n\u2713 Double-checked"));
        }
        EXPECT_EQ(events, c.reportsAsk ? QStringList{"ask"} : QStringList()) << c.name;
        // The event list lives as long as the test, so it is emptied for the next case.
        events.clear();
    }
    // The cases above are built from this constant and would follow a change of wording unnoticed;
    // the length is compared with a fixed number.
    EXPECT_EQ(AnswerPrompt::kWhatsOnMyScreen.size(), 147);
}

TEST_F(AnswerPipeline, TheScreenPresetSendsNoEarlierTurnsAndATypedQuestionSendsTheLastFour) {
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    // Five earlier turns; the third answer is empty, which still counts among the newest four.
    for (int i = 1; i <= 5; ++i) {
        // A reply without pieces leaves the third answer empty without making the run fail.
        answerReplies.append(i == 3 ? chatAnswer({}) : chatAnswer({QString("a%1").arg(i)}));
        ASSERT_TRUE(askAndWait(QString("q%1").arg(i)));
    }
    ASSERT_EQ(m.turns().size(), 5);
    EXPECT_EQ(m.turns()[2].answer, "");

    ASSERT_TRUE(askAndWait("q6"));
    const QStringList sent = messagesOf(answers().last());
    // The newest four of the five turns are q2 to q5. The one with the empty answer is then left
    // out and q1 does not take its place, which leaves three pairs, or six messages.
    EXPECT_EQ(sent.mid(1, 6), QStringList({"user | q2 | -", "assistant | a2 | -", "user | q4 | -",
                                           "assistant | a4 | -", "user | q5 | -", "assistant | a5 | -"}));
    // One system message, the six earlier ones and the new question make 8.
    EXPECT_EQ(sent.size(), 8);

    // The empty question selects the screen preset, although the screenshot is off.
    ASSERT_TRUE(askAndWait(""));
    EXPECT_EQ(m.turns().last().question, "What's on my screen?");
    EXPECT_EQ(messagesOf(answers().last()).size(), 2); // system and user only
}

TEST_F(AnswerPipeline, ASavedSessionsPageAsksAboutThatMeeting) {
    MeetingSession meeting;
    meeting.id = QUuid::createUuid();
    meeting.title = "Meeting";
    meeting.startedAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    meeting.summary = "Priced at $40.";
    // Makes the transcript longer than the 30000 limit, so that the cut is really tested; the
    // assertion below confirms the length.
    for (int i = 0; i < 900; ++i)
        meeting.lines.append(line(i % 2 ? "Them" : "You", QString("Line %1 of a long pricing call.").arg(i)));
    EXPECT_TRUE(sessions.save(meeting));
    const QString transcript = meeting.transcriptText();
    ASSERT_GT(Graphemes::count(transcript), 30000);
    // The plain title "Meeting" is expected to appear as "Untitled session". The summary is sent
    // whole, while the transcript keeps only its end, the latest part of the meeting.
    const QString context =
        "The user is asking about a past meeting titled \"Untitled session\".\nSummary:\nPriced "
        "at $40.\n\nTranscript:\n" +
        Graphemes::suffix(transcript, 30000);

    AssistantModel &m = makeModel();
    for (const auto &[typed, display, request] : std::initializer_list<std::tuple<QString, QString, QString>>{
             {"", "Summarize this meeting", "Summarize this meeting and list the action items."},
             {" Who asked about pricing? ", "Who asked about pricing?", "Who asked about pricing?"}}) {
        // Set anew in each round, because asking switches the model to the chat screen.
        m.setScreen(OverlayScreen::session(meeting.id, typed.isEmpty()));
        m.ask(typed);
        ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
        EXPECT_EQ(m.screen(), OverlayScreen::chat());
        EXPECT_EQ(m.turns().last().question, display);
        const QStringList sent = messagesOf(answers().last());
        EXPECT_EQ(sent.first(), systemMessage());
        // The context comes before the request, and the message has neither a picture nor the line
        // that announces one.
        EXPECT_EQ(sent.last(), "user | " + context + "\n\nRequest: " + request + " | -");
    }
    // The screenshot setting was not turned off here; a question about a saved meeting takes no
    // picture by itself.
    EXPECT_TRUE(screen.captures.isEmpty());
    EXPECT_TRUE(events.isEmpty());

    // A page whose session is gone asks as the chat does.
    settings().setIncludeScreenshot(false);
    // A random id matches no stored session, so the meeting's context is dropped and the question
    // is reported as "ask" again.
    m.setScreen(OverlayScreen::session(QUuid::createUuid(), false));
    ASSERT_TRUE(askAndWait("Plain?"));
    EXPECT_EQ(messagesOf(answers().last()).last(), "user | Request: Plain? | -");
    EXPECT_EQ(events, QStringList{"ask"});
}

TEST_F(AnswerPipeline, OnTheHistoryScreenTheTextIsNotAsked) {
    AssistantModel &m = makeModel();
    m.setScreen(OverlayScreen::history());
    // The question is not answered and leaves no trace: no turn, no busy state and no event.
    m.ask("pricing");
    EXPECT_TRUE(m.turns().isEmpty());
    EXPECT_FALSE(m.isBusy());
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(AnswerPipeline, SignedOutAddsNoTurnAndOpensTheSettings) {
    EXPECT_FALSE(makeAccount().isSignedIn());
    // The model is made without signing in, so each attempt has to end before a capture or a
    // request.
    AssistantModel &m = makeModel(false);
    int needSettings = 0;
    m.onNeedSettings = [&] { ++needSettings; };
    m.ask("Which planet is red?");
    EXPECT_TRUE(m.turns().isEmpty());
    EXPECT_EQ(m.status(), "Sign in to Pevrix first.");
    EXPECT_TRUE(m.statusIsError());
    EXPECT_FALSE(m.isBusy());
    EXPECT_EQ(needSettings, 1);
    // The question is reported even though the run is refused, so the event comes independently of
    // the sign-in.
    EXPECT_EQ(events, QStringList{"ask"});
    m.runQuickAction(QuickAction::Recap);
    EXPECT_EQ(needSettings, 2);
    EXPECT_EQ(events, QStringList{"ask"}); // quick actions report nothing
    EXPECT_TRUE(screen.captures.isEmpty());
    EXPECT_EQ(service.count("POST", "/api/v1/ai/chat"), 0);
}

TEST_F(AnswerPipeline, QuickActionsAskWithTheirTitleAndRequest) {
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    m.runQuickAction(QuickAction::FollowUps);
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    // The turn shows the action's short title, while the request sent to the service carries the
    // longer instruction.
    EXPECT_EQ(m.turns().last().question, "Follow-up questions");
    EXPECT_EQ(messagesOf(answers().last()).last(),
              "user | Request: Suggest 3 sharp follow-up questions I could ask right now, based on the "
              "conversation. | -");
    EXPECT_TRUE(events.isEmpty());
}

// --- saved chats

TEST_F(AnswerPipeline, AnswersOutsideASessionGatherInOneSavedChatUntilANewChat) {
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    // The first line has 20 characters, the line break is one more, and 60 letters bring it to 81.
    const QString question = QString("Why is the sky blue?\n") + QString(60, u'x'); // 81 characters
    ASSERT_EQ(question.size(), 81);
    answerReplies = {chatAnswer({"Rayleigh ", "scattering."}), chatAnswer({"Second."})};
    ASSERT_TRUE(askAndWait(question));
    ASSERT_EQ(sessions.sessions().size(), 1);
    MeetingSession chat = sessions.sessions()[0];
    EXPECT_EQ(chat.kind, "chat");
    // The line break becomes a space, and the text is cut to 21 + 56 = 77 characters plus an
    // ellipsis, 78 in all. The saved question itself keeps its full text.
    EXPECT_EQ(chat.title, QString("Why is the sky blue? ") + QString(56, u'x') + QChar(0x2026));
    EXPECT_EQ(chat.startedAt, clock.now());
    // The first answer opens and ends the chat at the same moment; each later answer moves only
    // the end.
    EXPECT_EQ(chat.endedAt, clock.now());
    EXPECT_EQ(chat.chat, QList<SavedTurn>({{question, "Rayleigh scattering."}}));
    EXPECT_TRUE(chat.lines.isEmpty());
    EXPECT_EQ(chat.summary, "");

    // Moves the test's clock by 90 seconds, so an end time left over from the first answer would
    // be noticed.
    clock.advance(90'000);
    ASSERT_TRUE(askAndWait("And sunsets?"));
    // Files are written in the background, so reloading before the writes are done could read the
    // older state.
    sessions.waitForWrites();
    sessions.reload(); // what is on disk
    ASSERT_EQ(sessions.sessions().size(), 1);
    chat = sessions.sessions()[0];
    EXPECT_EQ(chat.chat.size(), 2);
    EXPECT_EQ(chat.chat[1], SavedTurn({"And sunsets?", "Second."}));
    EXPECT_EQ(chat.endedAt, clock.now());

    // Clearing ends the current saved chat. The next answer opens one with its own id, and the
    // list puts the newest first.
    m.clear();
    ASSERT_TRUE(askAndWait("New topic"));
    ASSERT_EQ(sessions.sessions().size(), 2);
    EXPECT_EQ(sessions.sessions()[0].title, "New topic");
    EXPECT_NE(sessions.sessions()[0].id, chat.id);

    // "saveChats" off: nothing more is written.
    settings().setSaveChats(false);
    ASSERT_TRUE(askAndWait("Not kept"));
    sessions.waitForWrites();
    sessions.reload();
    EXPECT_EQ(sessions.sessions().size(), 2);
    // "Not kept" follows "New topic" in the same conversation, so a count of 1 shows that it was
    // not added to the existing chat either.
    EXPECT_EQ(sessions.sessions()[0].chat.size(), 1);
}

TEST_F(AnswerPipeline, ASavedChatThatCannotBeWrittenIsLogged) {
    settings().setIncludeScreenshot(false);
    makeModel();
    // A file where the sessions folder should be: nothing can be written into it.
    ASSERT_TRUE(QDir(sessions.dir()).removeRecursively());
    // The helper takes a path relative to the home folder, hence the conversion.
    home.writeFile(QDir(home.root()).relativeFilePath(sessions.dir()), "not a folder");
    ASSERT_TRUE(askAndWait("Kept?"));
    ASSERT_EQ(sessions.sessions().size(), 1); // in memory all the same
    // The failure happens in the background, after the answer is done, so the log is read only
    // once writing has stopped.
    ASSERT_TRUE(waitFor([&] { return !sessions.isWriting(); }));
    // Pushes pending log lines to the file before it is opened below.
    Log::flush();
    QFile log(paths.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        log.readAll().contains("save failed: " + sessions.fileFor(sessions.sessions()[0].id).toUtf8()));
}

TEST_F(AnswerPipeline, ASavedChatWaitsForNoWriteOnTheGuiThread) {
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    // A disk that takes its time: every write waits until the test lets it go.
    QSemaphore disk;
    // Set on the thread that writes and read on the test's own, hence atomic.
    std::atomic<bool> returned = false;
    // Takes the place of the store's own write step. It returns the error text, and the real write
    // still happens once the test allows it.
    sessions.writeFile = [&](const QString &path, const QByteArray &bytes) {
        // The limit of 10 seconds lets a failing test end instead of waiting for good.
        const bool let = disk.tryAcquire(1, 10000);
        const QString error =
            let ? AtomicFile::write(path, bytes, {.access = AtomicFile::Access::Private}).error
                : "held too long";
        returned = true;
        return error;
    };
    ASSERT_TRUE(askAndWait("Kept?"));
    EXPECT_FALSE(returned); // the answer is done while its chat is still being written
    ASSERT_EQ(sessions.sessions().size(), 1);
    const QUuid id = sessions.sessions()[0].id;
    // Lets the single pending write go on; the file can be expected only after isWriting() turns
    // false.
    disk.release(1);
    ASSERT_TRUE(waitFor([&] { return !sessions.isWriting(); }));
    EXPECT_EQ(m.status(), "");
    EXPECT_TRUE(QFile::exists(sessions.fileFor(id)));
}

TEST_F(AnswerPipeline, DuringASessionAnswersJoinTheLiveSessionsChat) {
    settings().setIncludeScreenshot(false);
    // Both settings must give the same result: turning saved chats off does not keep answers out
    // of a live session.
    for (bool saveChats : {true, false}) {
        settings().setSaveChats(saveChats);
        AssistantModel &m = makeModel();
        MeetingSession live;
        live.id = QUuid::createUuid();
        live.title = "Standup";
        live.startedAt = clock.now();
        AssistantModelPeer::startSession(m, live);
        answerReplies.append(chatAnswer({"Yes."}));
        ASSERT_TRUE(askAndWait("Is it done?"));
        // The answer is added to the running session in memory, and no separate chat appears in
        // the store.
        EXPECT_EQ(AssistantModelPeer::session(m)->chat, QList<SavedTurn>({{"Is it done?", "Yes."}}));
        EXPECT_TRUE(sessions.sessions().isEmpty());
    }
}

TEST_F(AnswerPipeline, TheDevelopmentServiceShowsTheDoubleCheck) {
    QProcess dev;
    // Port 0 lets the system choose a free port, so the real address has to be read from the
    // tool's first line of output.
    dev.start(PEVRIX_DEV_SERVICE_TOOL, {"--port", "0"});
    ASSERT_TRUE(waitFor([&] { return dev.canReadLine(); }, 10000));
    // Skips the first two words of the line and takes the rest as the address, without the line
    // break.
    const QString base = QString::fromUtf8(dev.readLine()).section(' ', 2).trimmed();
    // The address and the sign-in are set before the model is made, so its requests go to this
    // process and not to the fake service.
    prefs.setString("apiBase", base);
    signedIn("dev-token");
    AssistantModel &m = makeModel();

    m.ask("Which planet is red?");
    // A separate process answers here, so the wait is longer than the usual one.
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }, 20000));
    EXPECT_EQ(m.status(), "");
    const QString answer = m.turns().last().answer;
    EXPECT_TRUE(answer.contains("**Answer:** Development answer")) << answer.toStdString();
    EXPECT_TRUE(answer.endsWith("\n\n\u2713 Double-checked")) << answer.toStdString();

    // Anything else is answered in prose, without a check.
    settings().setIncludeScreenshot(false);
    m.ask("Hello?");
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }, 20000));
    EXPECT_TRUE(m.turns().last().answer.startsWith("**Development service.**"));
    EXPECT_FALSE(m.turns().last().answer.contains("Double-checked"));
    dev.kill();
    // Waits for the process to end, because Qt warns when a QProcess is destroyed while still
    // running.
    dev.waitForFinished();
}
