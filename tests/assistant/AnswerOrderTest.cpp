// The order of events in an answer's life: waits that end late, runs that were replaced, stopped or
// cleared, failures, and the double check beside the stream.
#include "ModelFixture.h"

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {

const QString kChecked = "\n\n\u2713 Double-checked";

// The id is new on each call, while the fixed time keeps the lines independent of the real clock.
TranscriptLine line(const QString &speaker, const QString &text) {
    return {QUuid::createUuid(), speaker, text, QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC),
            std::nullopt};
}

class AnswerOrder : public ModelFixture {
protected:
    // Every status the model showed, in order.
    void recordStatus(AssistantModel &m) {
        // Reads the status when the signal arrives, so each change leaves one entry. Call it once
        // per model, as a second connection would record every change twice.
        QObject::connect(&m, &AssistantModel::statusChanged, &context,
                         [this, &m] { statuses << m.status(); });
    }
    QStringList statuses;
};

} // namespace

TEST_F(AnswerOrder, ASecondQuestionWhileTheFirstStreamsReplacesIt) {
    // Without a picture no check goes out for this question, so the single open connection
    // expected below is the answer's.
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    QSignalSpy busy(&m, &AssistantModel::isBusyChanged);
    answerReplies = {
        Reply::events({chatPiece("Partial ")}).hold().event(chatPiece("never shown")).event("[DONE]"),
        chatAnswer({"Second answer."})};
    m.ask("First?");
    ASSERT_TRUE(waitFor([&] { return m.turns()[0].answer == "Partial "; }));
    // Makes sure that the first reply has reached its hold, so the second question arrives in the
    // middle of a stream.
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    EXPECT_EQ(service.openConnections(), 1);

    m.ask("Second?");
    // The model passes from one run to the next without becoming idle, which is why the spy counts
    // 2 changes for two questions and not 4.
    EXPECT_TRUE(m.isBusy());
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(busy.count(), 2); // on once, off once at the very end
    // The first reply goes on only now, when the second run is over. Its connection must close
    // without "never shown" reaching the first turn.
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return service.openConnections() == 0; }));

    ASSERT_EQ(m.turns().size(), 2);
    EXPECT_EQ(m.turns()[0].answer, "Partial ");
    EXPECT_EQ(m.turns()[1].answer, "Second answer.");
    // Only the second exchange is kept.
    ASSERT_EQ(sessions.sessions().size(), 1);
    EXPECT_EQ(sessions.sessions()[0].chat, QList<SavedTurn>({{"Second?", "Second answer."}}));
}

TEST_F(AnswerOrder, ClearWhileThePictureIsPendingThenAQuestion) {
    // The stale run's picture arrives after the new question: as a picture, and as a capture error.
    for (bool staleFails : {false, true}) {
        SCOPED_TRACE(staleFails);
        // A new screen numbers its captures from the start again, so the second question gets
        // picture 2 in both rounds.
        screen = ScriptedScreen();
        screen.holdCaptures = true;
        if (staleFails)
            screen.script = {ScriptedScreen::failure(CaptureError::PermissionNeeded),
                             ScriptedScreen::picture(2)};
        AssistantModel &m = makeModel();
        // The service keeps its requests across both rounds, so new ones are counted from here.
        const qsizetype before = answers().size();
        m.ask("First?");
        // The capture is requested inside ask() itself, so no wait is needed before this check.
        ASSERT_EQ(screen.captures.size(), 1);
        m.clear();
        EXPECT_FALSE(m.isBusy());
        m.ask("Second?");
        ASSERT_EQ(screen.captures.size(), 2);
        // Captures finish in reverse: index 1 belongs to the second question, and the stale index
        // 0 follows once the new request is out.
        screen.finish(1);
        ASSERT_TRUE(waitFor([&] { return answers().size() > before; }));
        screen.finish(0);
        ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
        // Gives anything the stale capture has queued a chance to run before the state is checked.
        QCoreApplication::processEvents();

        ASSERT_EQ(m.turns().size(), 1);
        EXPECT_EQ(m.turns()[0].question, "Second?");
        // The picture reaches the turn separately from the answer and may come after the run has
        // ended, so it is waited for.
        ASSERT_TRUE(waitFor([&] { return m.turns()[0].screenshot.has_value(); }));
        EXPECT_EQ(m.turns()[0].screenshot, ScriptedScreen::pictureBytes(2));
        EXPECT_TRUE(m.turns()[0].answer.endsWith(kChecked));
        EXPECT_EQ(m.status(), "");
        EXPECT_FALSE(m.statusIsError());
        // One more request, not two: the cleared run sends nothing when its capture comes in.
        EXPECT_EQ(answers().size(), before + 1);
        // The stale picture is dropped before text recognition, so only picture 2 was read.
        EXPECT_EQ(screen.recognized, QStringList{ScriptedScreen::pictureBase64(2)});
    }
}

// Unlike a clear, a second question leaves the first turn in the list. That turn must stay without
// picture and answer when its capture comes in late.
TEST_F(AnswerOrder, AStaleCaptureFinishingAfterTheCurrentOneIsIgnored) {
    screen.holdCaptures = true;
    AssistantModel &m = makeModel();
    m.ask("First?");
    m.ask("Second?");
    ASSERT_EQ(screen.captures.size(), 2);
    screen.finish(1);
    ASSERT_TRUE(waitFor([&] { return answers().size() == 1; }));
    // Finished only after the second run's request was sent, so a mix-up of the two captures would
    // show in the turns or in the recognized pictures.
    screen.finish(0);
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    QCoreApplication::processEvents();

    ASSERT_EQ(m.turns().size(), 2);
    EXPECT_FALSE(m.turns()[0].screenshot.has_value());
    EXPECT_EQ(m.turns()[0].answer, "");
    ASSERT_TRUE(waitFor([&] { return m.turns()[1].screenshot.has_value(); }));
    EXPECT_EQ(m.turns()[1].screenshot, ScriptedScreen::pictureBytes(2));
    // The request carries the run's own picture and the text read from it, and so does the check.
    const QStringList sent = messagesOf(answers()[0]);
    // messagesOf() ends each message with its picture, or with "-" when it has none.
    EXPECT_TRUE(sent.last().endsWith(" | " + ScriptedScreen::pictureBase64(2)));
    EXPECT_TRUE(sent.last().contains(ScriptedScreen::textOf(2)));
    EXPECT_EQ(screen.recognized, QStringList{ScriptedScreen::pictureBase64(2)});
    ASSERT_EQ(checks().size(), 1);
    EXPECT_TRUE(messagesOf(checks()[0]).last().contains(ScriptedScreen::textOf(2)));
    EXPECT_EQ(answers().size(), 1);
}

TEST_F(AnswerOrder, StopMidStreamKeepsThePiecesAndStoresNothing) {
    AssistantModel &m = makeModel();
    answerReplies = {
        Reply::events({chatPiece("**Answer:** Ma")}).hold().event(chatPiece("rs")).event("[DONE]")};
    // The check is held before its first piece, so both the answer and the check are open when the
    // stop comes.
    checkReplies = {Reply::events().hold().event(chatPiece("ANSWER: Mars")).event("[DONE]")};
    m.ask("Which planet is red?");
    // Two held replies mean that both requests have arrived, and the text shows that the first
    // piece has been read.
    ASSERT_TRUE(waitFor([&] { return !m.turns()[0].answer.isEmpty() && service.held() == 2; }));
    const int tick = m.scrollTick();
    m.stopAnswer();
    EXPECT_FALSE(m.isBusy());
    EXPECT_EQ(m.scrollTick(), tick + 1);                                  // the end of the task, as any other
    ASSERT_TRUE(waitFor([&] { return service.openConnections() == 0; })); // answer and check closed
    // The rest of both replies is let go after the stop. Neither "rs" nor a verdict may reach the
    // turn.
    service.releaseHeld();
    QCoreApplication::processEvents();
    EXPECT_EQ(m.turns()[0].answer, "**Answer:** Ma");
    EXPECT_EQ(m.status(), "");
    EXPECT_TRUE(sessions.sessions().isEmpty());
}

TEST_F(AnswerOrder, StopWhileDoubleCheckingClearsTheStatus) {
    AssistantModel &m = makeModel();
    recordStatus(m);
    // The answer comes whole from the default reply, while the held check keeps the run in its
    // waiting phase.
    checkReplies = {Reply::events().hold().event(chatPiece("ANSWER: Venus")).event("[DONE]")};
    m.ask("Which planet is red?");
    ASSERT_TRUE(waitFor([&] { return m.status() == "Double-checking\u2026"; }));
    EXPECT_TRUE(m.isBusy());
    EXPECT_FALSE(m.statusIsError());
    m.stopAnswer();
    EXPECT_EQ(m.status(), "");
    EXPECT_FALSE(m.isBusy());
    ASSERT_TRUE(waitFor([&] { return service.openConnections() == 0; }));
    EXPECT_EQ(m.turns()[0].answer, "**Answer:** Mars\n\n**Why:**\n- It is red.");
    // A stop during the check counts as a stopped run: the answer stays on screen in full but is
    // not saved.
    EXPECT_TRUE(sessions.sessions().isEmpty());
    // Exactly two changes: the waiting text set once and cleared once, with no error in between.
    EXPECT_EQ(statuses, QStringList({"Double-checking\u2026", ""}));
}

TEST_F(AnswerOrder, TheCheckSlowerOrFasterThanTheAnswer) {
    for (bool checkFirst : {false, true}) {
        SCOPED_TRACE(checkFirst);
        AssistantModel &m = makeModel();
        // The list is shared by both rounds, so the first round's entries must go before the new
        // model is recorded.
        statuses.clear();
        recordStatus(m);
        if (checkFirst)
            answerReplies = {Reply::events({chatPiece("**Answer:** 42")}).hold().event("[DONE]")};
        else
            answerReplies = {chatAnswer({"**Answer:** 42"})};
        checkReplies = {checkFirst ? chatAnswer({"ANSWER: 24"})
                                   : Reply::events().hold().event(chatPiece("ANSWER: 24")).event("[DONE]")};
        // Checks from the first round are still listed, so the wait below looks for one more than
        // this.
        const qsizetype before = checks().size();
        m.ask("What is six times seven?");
        if (checkFirst) {
            // The check's stream has ended on our side; the answer's is still open.
            ASSERT_TRUE(waitFor([&] {
                return checks().size() > before && service.held() == 1 &&
                       m.findChildren<ChatStream *>().size() == 1;
            }));
        } else {
            ASSERT_TRUE(waitFor([&] { return m.status() == "Double-checking\u2026"; }));
            EXPECT_EQ(m.turns().last().answer, "**Answer:** 42"); // no verdict while waiting
        }
        service.releaseHeld();
        ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
        // The check's 24 differs from the answer's 42, so the verdict is a warning that quotes the
        // check's pick. Both orders of arrival must give the same text.
        const QString expected =
            "**Answer:** 42\n\n\u26A0\uFE0F **Low confidence** on this answer: a second check "
            "picked \u201C24\u201D. Check it yourself.";
        EXPECT_EQ(m.turns().last().answer, expected);
        EXPECT_EQ(m.status(), "");
        // The saved turn includes the verdict, so saving has to come after the check is settled.
        // Index 0 is the newest chat.
        EXPECT_EQ(sessions.sessions()[0].chat.last().answer, expected);
        // A reply already in shows no waiting status.
        EXPECT_EQ(statuses, checkFirst ? QStringList() : QStringList({"Double-checking\u2026", ""}));
    }
}

TEST_F(AnswerOrder, NoAnswerLinesCancelsTheCheckAndNoneAddsNoVerdict) {
    AssistantModel &m = makeModel();
    recordStatus(m);
    // Prose without answer lines: the check is dropped unanswered.
    answerReplies = {chatAnswer({"Mars is the red planet."})};
    // This reply never ends, so the run can finish only by dropping the check.
    checkReplies = {Reply::events().stall()};
    m.ask("Which planet is red?");
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.turns()[0].answer, "Mars is the red planet.");
    ASSERT_TRUE(waitFor([&] { return service.openConnections() == 0; }));
    // The check was sent all the same: it starts beside the answer, before it is known whether the
    // answer will have answer lines.
    EXPECT_EQ(checks().size(), 1);
    EXPECT_TRUE(statuses.isEmpty());

    // A reply of "NONE": the status is cleared and nothing is appended.
    checkReplies = {chatAnswer({"NONE"})};
    // Holding the end of the answer lets the check's reply come in first.
    answerReplies = {Reply::events({chatPiece("**Answer:** Mars")}).hold().event("[DONE]")};
    m.ask("Which planet is red?");
    ASSERT_TRUE(waitFor([&] { return service.held() == 1 && service.openConnections() == 1; }));
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.turns()[1].answer, "**Answer:** Mars");
    EXPECT_EQ(m.status(), "");
    // A failed check: the same.
    checkReplies = {Reply::error(500, "upstream", "The model is busy.")};
    // The scripted answer is used up by now, so this run gets the default one. The failed check
    // leaves it unchanged and raises no error.
    ASSERT_TRUE(askAndWait("Which planet is red?"));
    EXPECT_EQ(m.turns()[2].answer, "**Answer:** Mars\n\n**Why:**\n- It is red.");
    EXPECT_EQ(m.status(), "");
    EXPECT_FALSE(m.statusIsError());
}

TEST_F(AnswerOrder, TheStreamFailingBeforeAndAfterItsFirstPiece) {
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    answerReplies = {Reply::error(503, "overloaded", "The service is busy. Try again.")};
    ASSERT_TRUE(askAndWait("First?"));
    // A run that fails before its first piece takes its turn away again and leaves only the error.
    EXPECT_TRUE(m.turns().isEmpty());
    EXPECT_EQ(m.status(), "The service is busy. Try again.");
    EXPECT_TRUE(m.statusIsError());

    // A stream that fails after its pieces: the pieces stay, the error shows, nothing is kept.
    api.setTimeouts({.chat = std::chrono::milliseconds(500)});
    // After three pieces the stream stays open and silent, so the 500 ms limit ends it.
    answerReplies = {Reply::events({chatPiece("One "), chatPiece("two "), chatPiece("three")}).stall()};
    ASSERT_TRUE(askAndWait("Second?"));
    ASSERT_EQ(m.turns().size(), 1);
    EXPECT_EQ(m.turns()[0].answer, "One two three");
    EXPECT_TRUE(m.statusIsError());
    EXPECT_EQ(m.status(), "The request timed out.");
    EXPECT_TRUE(sessions.sessions().isEmpty());

    // The next run starts with a clear status.
    api.setTimeouts({});
    ASSERT_TRUE(askAndWait("Third?"));
    EXPECT_EQ(m.status(), "");
    // The count is 1 because neither failed run was stored.
    EXPECT_EQ(sessions.sessions().size(), 1);
}

TEST_F(AnswerOrder, ACaptureErrorWithAndWithoutATranscript) {
    const QString denied = description(CaptureError::PermissionNeeded);
    AssistantModel &m = makeModel();
    screen.script = {ScriptedScreen::failure(CaptureError::PermissionNeeded)};
    ASSERT_TRUE(askAndWait("Which planet is red?"));
    // With neither a picture nor a transcript there is nothing to answer from, so the turn is
    // removed and no request is sent.
    EXPECT_TRUE(m.turns().isEmpty());
    EXPECT_EQ(m.status(), denied);
    EXPECT_TRUE(m.statusIsError());
    EXPECT_TRUE(answers().isEmpty());

    // With a transcript the answer goes on without a picture, and the error stays.
    AssistantModelPeer::setLines(m, {line("Them", "Which planet is red?")});
    screen.script = {ScriptedScreen::grabFailure("The screen could not be read.")};
    // The empty question is answered from the transcript line set above.
    ASSERT_TRUE(askAndWait(""));
    ASSERT_EQ(m.turns().size(), 1);
    EXPECT_FALSE(m.turns()[0].screenshot.has_value());
    EXPECT_FALSE(m.turns()[0].answer.isEmpty());
    EXPECT_EQ(m.status(), "The screen could not be read.");
    // The answer succeeded, yet the capture error is still shown; a finished run does not clear
    // it.
    EXPECT_TRUE(m.statusIsError());
    ASSERT_EQ(answers().size(), 1);
    const QString user = messagesOf(answers()[0]).last();
    EXPECT_FALSE(user.contains("A screenshot of my screen is attached."));
    EXPECT_TRUE(user.endsWith(" | -"));
    // The run went on without a picture, and no check accompanies it.
    EXPECT_TRUE(checks().isEmpty());
    // Only the second run is saved. The capture error does not keep its answer out of the store.
    EXPECT_EQ(sessions.sessions().size(), 1);
}

TEST_F(AnswerOrder, PiecesAppearInPlaceWithAScrollTickEach) {
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeModel();
    QSignalSpy added(&m, &AssistantModel::turnAdded), changed(&m, &AssistantModel::turnChanged),
        removed(&m, &AssistantModel::turnRemoved);
    // Each piece is an event of its own, so the counts below can tell piece by piece updates from
    // a single one at the end.
    answerReplies = {chatAnswer({"a", "b", "c"})};
    const int tick = m.scrollTick();
    ASSERT_TRUE(askAndWait("Letters?"));
    EXPECT_EQ(added.count(), 1);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(removed.count(), 0);
    // The signal's first argument is the id of the turn that changed, which lets a view update
    // that turn alone.
    EXPECT_EQ(changed.at(0).at(0).value<QUuid>(), m.turns()[0].id);
    EXPECT_EQ(m.scrollTick(), tick + 5); // new turn, three pieces, end
}
