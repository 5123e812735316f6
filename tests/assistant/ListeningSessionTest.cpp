/*
 * Runs an assistant model through listening sessions with probes in place of the two sound
 * sources, a clock moved by hand and a fake service that answers uploads and chat requests. Sound
 * played into a probe becomes an upload, then a transcript line, then part of the session record
 * on disk, and with notes turned on the record also gets a summary. Stopping ends capture at once
 * but the record is completed only after a grace period, so tests take the session's id while it
 * is live, stop, call passGrace() and then read saved(id). Tests that start again within one test
 * clear the probes first, so that counts and lookups concern the new sources.
 */
#include "ListeningFixture.h"

#include "store/Log.h"

#include <QFile>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class ListeningSession : public ListeningFixture {
protected:
    // The notes the fake service writes, unless a test scripted other replies.
    void notesReply(const QString &text) { answerReplies.append(chatAnswer({text})); }
};

} // namespace

TEST_F(ListeningSession, StartsAreRefusedSignedOutWithBothSidesOffOrWhileListening) {
    struct Case {
        const char *name;
        bool signIn, mic, system, alreadyListening;
        QString status;
        bool needSettings;
    };
    for (const Case &c : {Case{"signed out", false, true, true, false, "Sign in to Pevrix first.", true},
                          Case{"both off", true, false, false, false,
                               "Turn on microphone or system audio in Settings → General.", false},
                          Case{"already listening", true, true, true, true, "", false}}) {
        if (!c.signIn) account.reset();
        settings().setCaptureMic(c.mic);
        settings().setCaptureSystemAudio(c.system);
        AssistantModel &m = makeListeningModel(c.signIn);
        if (c.alreadyListening) startBoth();
        // Counted after startBoth(), because the last case already has its sources and events by
        // now. The checks below then see only what the refused start itself added, which has to be
        // nothing.
        const qsizetype sources = probes.size();
        const QStringList before = events;
        bool needed = false;
        m.onNeedSettings = [&] { needed = true; };
        m.startListening();
        EXPECT_EQ(m.status(), c.status) << c.name;
        // A refusal with a message is an error. Starting while already listening is silently
        // ignored, so both its status and its error flag stay clear.
        EXPECT_EQ(m.statusIsError(), !c.status.isEmpty()) << c.name;
        EXPECT_EQ(needed, c.needSettings) << c.name;
        EXPECT_EQ(probes.size(), sources) << c.name;
        EXPECT_EQ(events, before) << c.name;
        EXPECT_EQ(m.isListening(), c.alreadyListening) << c.name;
        model.reset();
        probes.clear();
    }
}

TEST_F(ListeningSession, BothSidesBecomeLinesOfTheSavedSessionWithItsNotes) {
    AssistantModel &m = makeListeningModel();
    // Begins on another page, so that the switch to the chat page at the start can be seen.
    m.setScreen(OverlayScreen::history());
    QSignalSpy inserted(&m, &AssistantModel::lineInserted);
    m.startListening();
    EXPECT_EQ(events, QStringList({"listen"}));
    EXPECT_TRUE(m.isListening());
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
    // System audio first; the microphone once that answered.
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes[0]->speaker, "Them");
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));

    transcripts = {"Could you walk me through the budget?", "Sure, the budget grew by ten percent."};
    // The number passed to say() matches the lines the model shows afterwards: 1 here, 2 for the
    // reply below.
    ASSERT_TRUE(say("Them", 1));
    clock.advance(2000);
    ASSERT_TRUE(say("You", 2));
    EXPECT_EQ(texts(m.lines()), QStringList({"Them: Could you walk me through the budget?",
                                             "You: Sure, the budget grew by ten percent."}));
    EXPECT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted[0][0].toUuid(), m.lines()[0].id);
    // The first line was stamped before the clock moved by 2000 ms, so it lies two seconds back.
    // The elapsed time is 2 for the same reason.
    EXPECT_EQ(m.lines()[0].time, clock.now().addSecs(-2));
    EXPECT_EQ(m.elapsed(), 2);
    const QUuid id = AssistantModelPeer::session(m)->id;

    // Held, so the notes being written can be seen.
    answerReplies.append(heldNotes("# Budget Review\n## Key takeaways\n- **Budget** up ten percent"));
    m.stopListening();
    EXPECT_FALSE(m.isListening());
    EXPECT_TRUE(probes[0]->stopped && probes[1]->stopped);
    // Before the grace ends, the file holds the record written as the session went: its first line.
    ASSERT_TRUE(waitFor([&] { return saved(id) && saved(id)->lines == m.lines().first(1); }));
    EXPECT_EQ(saved(id)->summary, "");
    passGrace();
    ASSERT_TRUE(saved(id));
    // The record is on disk before the notes are finished. Until the held reply is released, the
    // session is saved without its summary and the status tells the user that notes are on their
    // way.
    EXPECT_TRUE(m.isSummarizing());
    EXPECT_EQ(m.status(), "Writing your notes…");
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !m.isSummarizing(); }));
    const MeetingSession s = *saved(id);
    // This session had no title of its own, so the heading that opens the notes becomes the title
    // and is cut from the summary, which begins at the next heading.
    EXPECT_EQ(s.title, "Budget Review");
    EXPECT_EQ(s.summary, "## Key takeaways\n- **Budget** up ten percent");
    EXPECT_EQ(s.lines, m.lines());
    EXPECT_EQ(s.endedAt, clock.now());
    EXPECT_EQ(m.status(), "");
    // With the model idle and no question typed, finished notes open the session's page. The tests
    // further down cover the cases where they must not.
    EXPECT_EQ(m.screen(), OverlayScreen::session(id, false));
    // The notes request carries the transcript.
    ASSERT_EQ(answers().size(), 1);
    EXPECT_TRUE(messagesOf(answers()[0])[0].contains("Transcript:\n["));
    EXPECT_TRUE(log().contains("system audio started"));
    EXPECT_TRUE(log().contains("mic started"));
    EXPECT_TRUE(log().contains("segment Them 1s"));
}

TEST_F(ListeningSession, AResumedSessionKeepsItsRecordAndClock) {
    MeetingSession old;
    old.id = QUuid::createUuid();
    old.title = "Planning";
    old.startedAt = clock.now().addSecs(-3600);
    // The session began an hour ago but lasted 128 s. Resuming counts on from those 128 s and not
    // from the start time, so one more second gives 129 and the gap between is left out.
    old.endedAt = old.startedAt.addSecs(128);
    old.lines = {{QUuid::createUuid(), "Them", "Earlier words", old.startedAt, std::nullopt}};
    old.chat = {{"Q", "A"}};
    old.attendees = QStringList{"Ada"};
    AssistantModel &m = makeListeningModel();
    m.startListening(old);
    EXPECT_EQ(m.elapsed(), 128);
    EXPECT_EQ(m.lines(), old.lines);
    // Compares the whole record, so the chat, attendees and title have to survive the resume as
    // well as the lines.
    EXPECT_EQ(*AssistantModelPeer::session(m), old);
    clock.advance(1000);
    EXPECT_EQ(m.elapsed(), 129);
}

TEST_F(ListeningSession, PauseStopsTheClockAndTheSegmentersAndASideStartedLaterStartsPaused) {
    // Keeps the system side's start unanswered until answer() is called below. As the microphone
    // waits for that answer, both sides get going only after the pause.
    holdStarts = {"Them"};
    AssistantModel &m = makeListeningModel();
    m.startListening();
    clock.advance(3000);
    EXPECT_EQ(m.elapsed(), 3);
    m.togglePause();
    EXPECT_TRUE(m.isPaused());
    clock.advance(5000);
    EXPECT_EQ(m.elapsed(), 3);
    // The system side answers while paused: what it hears is dropped.
    side("Them")->answer();
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1; }));
    ASSERT_TRUE(side("Them")->play(utterance()));
    ASSERT_TRUE(side("You")->play(utterance()));
    m.togglePause();
    clock.advance(2000);
    // 3 s before the pause and 2 s after it; the 5 s in between don't count.
    EXPECT_EQ(m.elapsed(), 5);
    ASSERT_TRUE(say("You", 1));
    // Three utterances were played and one was uploaded. The two heard during the pause are
    // dropped for good, not kept back and sent on resuming.
    EXPECT_EQ(uploads.size(), 1);
}

TEST_F(ListeningSession, AClipOf6400VoicedSamplesIsSentAtStopAndOf6399Dropped) {
    // Tries both sides of the limit: one sample fewer than 6400 is dropped, exactly 6400 is sent.
    for (const qsizetype voiced : {qsizetype(6399), qsizetype(6400)}) {
        AssistantModel &m = makeListeningModel();
        settings().setSummarizeOnStop(false);
        startBoth();
        ASSERT_TRUE(side("You")->play(tone(voiced)));
        const QUuid id = AssistantModelPeer::session(m)->id;
        m.stopListening();
        const bool sent = voiced == 6400;
        if (sent) {
            // The stop is what sends the clip, so its transcript arrives afterwards. Waiting for
            // the line here gets it into the session before the grace ends and the record is
            // completed.
            ASSERT_TRUE(waitFor([&] { return m.lines().size() == 1; }));
        }
        passGrace();
        // With neither lines nor chat there is nothing worth keeping: no file is written, and the
        // status says so.
        EXPECT_EQ(saved(id).has_value(), sent) << voiced;
        EXPECT_EQ(uploads.size(), sent ? 1 : 0) << voiced;
        EXPECT_EQ(m.status(), sent ? "" : "Session ended. Nothing was heard, so nothing was saved.");
        if (sent) {
            EXPECT_EQ(m.screen(), OverlayScreen::session(id, true)); // notes off: its transcript
        }
        model.reset();
        probes.clear();
        uploads.clear();
    }
}

TEST_F(ListeningSession, AChatOnlySessionIsSavedWithoutNotes) {
    // Leaves the screen out of the question, so this test needs no screen capture.
    settings().setIncludeScreenshot(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    answerReplies.append(chatAnswer({"Yes."}));
    ASSERT_TRUE(askAndWait("Is it done?"));
    const QUuid id = AssistantModelPeer::session(m)->id;
    m.stopListening();
    passGrace();
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(saved(id)->chat, QList<SavedTurn>({{"Is it done?", "Yes."}}));
    // Notes were not turned off here. They are skipped because there is no transcript to write
    // them from, and the one request counted below is the question itself.
    EXPECT_FALSE(m.isSummarizing());
    EXPECT_EQ(answers().size(), 1); // no notes request
    EXPECT_EQ(m.screen(), OverlayScreen::session(id, true));
}

TEST_F(ListeningSession, NotesThatFailLeaveTheSessionSavedAndSaySo) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    answerReplies.append(FakeService::Reply::error(500, "server_error", "The notes service is down."));
    m.stopListening();
    passGrace();
    ASSERT_TRUE(waitFor([&] { return !m.isSummarizing(); }));
    // The record was written before the notes were asked for, so a failed request costs the
    // summary alone. The page stays on the chat, where the error can be read.
    EXPECT_TRUE(m.status().startsWith("Saved, but notes failed: ")) << m.status().toStdString();
    EXPECT_TRUE(m.statusIsError());
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(saved(id)->summary, "");
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
}

TEST_F(ListeningSession, StartFailuresNameTheSideAndTheSessionGoesOn) {
    failStarts.insert("Them", APIError{"audio", "No sound server is running."});
    AssistantModel &m = makeListeningModel();
    m.startListening();
    // The microphone waits for the system side's answer, but a failure counts as an answer too:
    // one side that can't start must not keep the other from starting.
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1; }));
    EXPECT_EQ(m.status(), "System audio: No sound server is running.");
    EXPECT_TRUE(m.statusIsError());
    EXPECT_TRUE(m.isListening());
    EXPECT_TRUE(log().contains("system audio failed: No sound server is running."));

    // The reset destroys the model that m refers to, so the second half works through a reference
    // of its own.
    model.reset();
    probes.clear();
    failStarts = {{"You", APIError{"audio", "No microphone input available."}}};
    AssistantModel &m2 = makeListeningModel();
    m2.startListening();
    ASSERT_TRUE(waitFor([&] { return !m2.status().isEmpty(); }));
    EXPECT_EQ(m2.status(), "Microphone: No microphone input available.");
    EXPECT_TRUE(m2.isListening());
}

TEST_F(ListeningSession, ALostStreamIsAnErrorUnlessItCameBack) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    // The flag tells whether the stream came back. The message is shown either way, but only a
    // stream that stays lost is marked as an error.
    side("Them")->source->onStreamLost("System audio stopped: gone.", false);
    EXPECT_EQ(m.status(), "System audio stopped: gone.");
    EXPECT_TRUE(m.statusIsError());
    side("You")->source->onStreamLost("The microphone was interrupted and has reconnected (x).", true);
    EXPECT_EQ(m.status(), "The microphone was interrupted and has reconnected (x).");
    EXPECT_FALSE(m.statusIsError());
}

TEST_F(ListeningSession, AStopWhileSystemAudioStartsLeavesNothingRecording) {
    holdStarts = {"Them"};
    AssistantModel &m = makeListeningModel();
    m.startListening();
    const auto them = side("Them");
    m.stopListening();
    EXPECT_TRUE(them->stopped);
    // Passes the success on even though the source has been stopped. Had the model still acted on
    // it, the microphone would start now, with no session to belong to.
    them->raw(std::nullopt); // an answer that was already on its way
    // Lets queued work run first; without this the checks below could pass merely because nothing
    // had had time to happen.
    QCoreApplication::processEvents();
    EXPECT_EQ(probes.size(), 1); // the microphone never started
    EXPECT_EQ(recording("Them"), 0);
    ASSERT_TRUE(waitFor([&] { return them->destroyed; }));
}

TEST_F(ListeningSession, TwoQuickMicrophoneRestartsLeaveOneMicrophone) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    // Set after startBoth(), so only the restarted microphones are held and the first pair starts
    // as usual.
    holdStarts = {"You"};
    m.restartMicIfListening();
    // side() gives the newest probe of a speaker, so it is asked again after each restart to tell
    // the two replacements apart.
    const auto first = side("You");
    m.restartMicIfListening();
    const auto second = side("You");
    ASSERT_NE(first, second);
    EXPECT_TRUE(first->stopped);
    first->raw(std::nullopt); // too late: superseded
    second->answer();
    EXPECT_EQ(recording("You"), 1);
    // Four sources were made: the system side, the first microphone and two replacements. The
    // first microphone and the first replacement are stopped, which leaves the system side and the
    // last microphone.
    EXPECT_EQ(int(std::count_if(probes.cbegin(), probes.cend(), [](const auto &p) { return !p->stopped; })),
              2);
    ASSERT_TRUE(say("You", 1));
    EXPECT_EQ(m.lines()[0].speaker, "You");
}

TEST_F(ListeningSession, AMicrophoneRestartedWhilePausedStartsPaused) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    m.togglePause();
    m.restartMicIfListening();
    // The replacement does start recording during the pause, but it has to take over the paused
    // state. Otherwise the utterance played next would be uploaded and the count at the end would
    // be 2.
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1; }));
    ASSERT_TRUE(side("You")->play(utterance()));
    m.togglePause();
    ASSERT_TRUE(say("You", 1));
    EXPECT_EQ(uploads.size(), 1);
}

TEST_F(ListeningSession, ASessionStoppedInItsGraceKeepsItsOwnLinesWhenANewOneStarts) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid first = AssistantModelPeer::session(m)->id;
    // A clip still being transcribed at the stop.
    holdTranscript("Late words here");
    // 8000 samples are above the 6400 needed for a clip to be sent, so the stop uploads this one
    // and its held transcript is still due when the next session starts.
    ASSERT_TRUE(side("You")->play(tone(8000)));
    m.stopListening();
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    probes.clear();
    startBoth();
    const QUuid second = AssistantModelPeer::session(m)->id;
    EXPECT_TRUE(m.lines().isEmpty());
    service.releaseHeld();
    // The late line belongs to the session its sound came from, so it is looked up by id. The
    // model's own lines belong to the new session by now and must stay empty.
    ASSERT_TRUE(waitFor([&] { return AssistantModelPeer::runSession(m, first)->lines.size() == 2; }));
    EXPECT_TRUE(m.lines().isEmpty()); // the new session shows none of it
    ASSERT_TRUE(say("Them", 1));
    passGrace();
    ASSERT_TRUE(saved(first));
    EXPECT_EQ(texts(saved(first)->lines),
              QStringList({"Them: Line 1 alpha1 bravo1", "You: Late words here"}));
    // The live session may or may not have been written to disk yet, and both are fine. What it
    // must not hold is more than its single line.
    EXPECT_FALSE(saved(second) && saved(second)->lines.size() > 1); // still live, with its own line
    // Default transcripts are numbered by upload across sessions: the first line was 1, the held
    // clip took the second place, so this one is 3.
    EXPECT_EQ(texts(m.lines()), QStringList({"Them: Line 3 alpha3 bravo3"}));
    // The stopped session left the live one's screen alone.
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
}

TEST_F(ListeningSession, ClearInTheGraceKeepsTheStoppedSessionsLines) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    m.stopListening();
    // Created after the stop, so the one signal counted below is the one from clear().
    QSignalSpy replaced(&m, &AssistantModel::linesChanged);
    m.clear();
    EXPECT_TRUE(m.lines().isEmpty());
    EXPECT_EQ(replaced.size(), 1);
    passGrace();
    ASSERT_TRUE(saved(id));
    // Clearing empties what the model shows. The stopped session keeps its lines apart from that
    // until its record is completed.
    EXPECT_EQ(saved(id)->lines.size(), 1);
}

TEST_F(ListeningSession, QuittingSavesTheLiveSessionAndOneInItsGraceAtOnce) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid stopped = AssistantModelPeer::session(m)->id;
    m.stopListening();
    probes.clear();
    startBoth();
    ASSERT_TRUE(say("You", 1));
    const QUuid live = AssistantModelPeer::session(m)->id;
    clock.advance(2000); // still in the first one's grace
    // Quitting can't wait for a grace or for notes, so both records have to be on disk when this
    // call returns. That is why they are read next without any wait.
    m.prepareForQuit();
    EXPECT_FALSE(m.isListening());
    ASSERT_TRUE(saved(stopped));
    ASSERT_TRUE(saved(live));
    EXPECT_EQ(saved(live)->lines.size(), 1);
    EXPECT_EQ(saved(live)->endedAt, clock.now());
    EXPECT_TRUE(answers().isEmpty()); // no notes
    EXPECT_FALSE(m.isSummarizing());
    // Lets the first session's grace run out after the quit, to show that its end no longer sets
    // off a request for notes.
    passGrace();
    EXPECT_TRUE(answers().isEmpty());
}

TEST_F(ListeningSession, AnAnswerStartedInTheSessionJoinsItWhenItEndsInTheGrace) {
    settings().setIncludeScreenshot(false);
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    const QUuid id = AssistantModelPeer::session(m)->id;
    // The reply stays held until releaseHeld(), which puts the stop in the middle of the answer
    // and the end of the answer inside the grace.
    answerReplies.append(FakeService::Reply::events().hold().event(chatPiece("Later.")).event("[DONE]"));
    m.ask("Anything?");
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    m.stopListening();
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    passGrace();
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(saved(id)->chat, QList<SavedTurn>({{"Anything?", "Later."}}));
    // The finished turn goes into the stopped session and is not also saved as a chat of its own,
    // which would make two records.
    EXPECT_EQ(savedAll().size(), 1); // no saved chat besides
}

TEST_F(ListeningSession, ADeletedSessionIsNotWrittenBackByItsNotes) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    answerReplies.append(
        FakeService::Reply::events().hold().event(chatPiece("Title\nNotes")).event("[DONE]"));
    m.stopListening();
    passGrace();
    ASSERT_TRUE(m.isSummarizing());
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    // The session is deleted while its notes are still being written. The model must stop waiting
    // for them at once, and the reply released below must neither recreate the file nor open the
    // session's page.
    m.deleteSession(id);
    EXPECT_FALSE(m.isSummarizing());
    service.releaseHeld();
    QCoreApplication::processEvents();
    EXPECT_FALSE(saved(id));
    EXPECT_NE(m.screen(), OverlayScreen::session(id, false));

    // Deleted in its grace: nothing is written at its end.
    probes.clear();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid second = AssistantModelPeer::session(m)->id;
    m.stopListening();
    // Here the deletion comes before the record is completed, so the write due at the end of the
    // grace has to be given up as well.
    m.deleteSession(second);
    passGrace();
    EXPECT_FALSE(saved(second));
}

TEST_F(ListeningSession, ASessionThatCannotBeWrittenSaysSo) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    // Puts a plain file where the sessions folder was, so every write into it fails. Taking away
    // write permission would not do for a user such as root, who can write regardless.
    ASSERT_TRUE(QDir(sessions.dir()).removeRecursively());
    home.writeFile(QDir(home.root()).relativeFilePath(sessions.dir()), "not a folder");
    m.stopListening();
    passGrace();
    EXPECT_EQ(m.status(), "Couldn't save the session.");
    EXPECT_TRUE(m.statusIsError());
    EXPECT_TRUE(log().contains("save failed: "));
}

TEST_F(ListeningSession, AStoppedSessionsNotesLeaveAnotherSessionAndAHalfTypedQuestionAlone) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid first = AssistantModelPeer::session(m)->id;
    m.stopListening();
    probes.clear();
    startBoth(); // within the first one's grace
    // Gives the live session a status of its own. It has to be unchanged after the first session's
    // notes are in, since their progress and result concern a session that is no longer on screen.
    side("Them")->source->onStreamLost("System audio stopped: gone.", false);
    passGrace();
    ASSERT_TRUE(waitFor([&] { return saved(first) && !saved(first)->summary.isEmpty(); }));
    EXPECT_EQ(m.status(), "System audio stopped: gone.");
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
    EXPECT_TRUE(m.isListening());

    // Idle again, with a question half typed: the notes arrive, the page stays shut.
    ASSERT_TRUE(say("You", 1));
    const QUuid second = AssistantModelPeer::session(m)->id;
    m.stopListening();
    // The typed text is what makes the difference here: without it the finished notes would open
    // the session's page and take the user away from the question. The summary is saved all the
    // same.
    m.setQuestion("What did they");
    passGrace();
    ASSERT_TRUE(waitFor([&] { return !m.isSummarizing(); }));
    ASSERT_TRUE(saved(second));
    EXPECT_FALSE(saved(second)->summary.isEmpty());
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
    EXPECT_EQ(m.question(), "What did they");
}

TEST_F(ListeningSession, ASessionResumedInItsGraceGoesOnWithItsLatestLines) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    clock.advance(4000);
    const MeetingSession first = *AssistantModelPeer::session(m);
    m.stopListening();
    passGrace();
    ASSERT_TRUE(saved(first.id));
    probes.clear();
    m.startListening(*saved(first.id));
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
    ASSERT_TRUE(say("You", 2));
    m.stopListening();
    // Resumed from the copy on disk before the grace wrote the newest line.
    const MeetingSession stale = *saved(first.id);
    ASSERT_EQ(stale.lines.size(), 1);
    probes.clear();
    m.startListening(stale);
    EXPECT_EQ(m.lines().size(), 2);
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
    // The 4 s come from the first stretch. The clock was not moved while the second one was
    // listening, and the grace between them is left out.
    EXPECT_EQ(m.elapsed(), 4); // the time listened; the grace is not
    ASSERT_TRUE(say("Them", 3));
    m.stopListening();
    passGrace();
    // One line from each of the three stretches, all in a single record under the first id.
    EXPECT_EQ(saved(first.id)->lines.size(), 3);
}

TEST_F(ListeningSession, NotesKeepATitleTheSessionAlreadyHas) {
    MeetingSession planning;
    planning.id = QUuid::createUuid();
    planning.title = "Planning";
    planning.startedAt = clock.now().addSecs(-600);
    planning.endedAt = planning.startedAt.addSecs(60);
    AssistantModel &m = makeListeningModel();
    m.startListening(planning);
    ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
    ASSERT_TRUE(say("Them", 1));
    notesReply("## Budget Review\n## Decisions\n- Ship it");
    m.stopListening();
    passGrace();
    ASSERT_TRUE(waitFor([&] { return !m.isSummarizing(); }));
    ASSERT_TRUE(saved(planning.id));
    // The session already had a title, so the heading of the notes doesn't replace it. It is still
    // cut from the summary, which begins at "## Decisions" just as it does for an untitled
    // session.
    EXPECT_EQ(saved(planning.id)->title, "Planning");
    EXPECT_EQ(saved(planning.id)->summary, "## Decisions\n- Ship it");
}
