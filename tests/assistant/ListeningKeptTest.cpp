// A meeting is kept whatever happens to the process, the service or the order of the commands:
// its record on disk as it grows, clips the service failed on, resumes, deletes and the clock.
#include "ListeningFixture.h"

#include "platform/AtomicFile.h"
#include "store/Log.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <atomic>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class ListeningKept : public ListeningFixture {
protected:
    // Lets the record's write period pass once the write before it has ended (one still running
    // puts the next off by a period, which a busy disk can make happen).
    void nextPeriod() {
        EXPECT_TRUE(waitFor([&] { return !AssistantModelPeer::isWritingCheckpoint(*model); }));
        clock.advance(1000);
    }
    // Lets the record's write period pass and waits until the file holds `lines` lines.
    bool checkpointed(const QUuid &id, qsizetype lines) {
        nextPeriod();
        return waitFor([&] {
            const auto s = saved(id);
            return s && s->lines.size() == lines;
        });
    }
    // A disk that refuses every write of a session while `full` is set, as a full one does.
    void fillDiskWhen(const std::atomic<bool> &full) {
        sessions.writeFile = [&full](const QString &path, const QByteArray &bytes) {
            if (full) return QStringLiteral("cannot write %1: No space left on device").arg(path);
            return AtomicFile::write(path, bytes, {.access = AtomicFile::Access::Private}).error;
        };
    }
};

} // namespace

TEST_F(ListeningKept, ALiveSessionReachesTheDiskShortlyAfterEachChange) {
    settings().setIncludeScreenshot(false);
    settings().setTranslateTo("Spanish");
    AssistantModel &m = makeListeningModel();
    startBoth();
    const QUuid id = AssistantModelPeer::session(m)->id;
    answerReplies.append(chatAnswer({"Hola"}));
    ASSERT_TRUE(say("Them", 1));
    EXPECT_FALSE(saved(id)); // not at once: changes close together make one write
    ASSERT_TRUE(checkpointed(id, 1));
    const QDateTime first = clock.now();
    EXPECT_EQ(saved(id)->endedAt, first);
    EXPECT_EQ(saved(id)->duration, 1);
    ASSERT_TRUE(waitFor([&] { return m.lines()[0].translation.has_value(); }));
    nextPeriod();
    ASSERT_TRUE(waitFor([&] { return saved(id)->lines[0].translation == QString("Hola"); }));

    // An exchange of the session.
    answerReplies.append(chatAnswer({"Yes."}));
    ASSERT_TRUE(askAndWait("Is it done?"));
    nextPeriod();
    ASSERT_TRUE(waitFor([&] { return saved(id)->chat.size() == 1; }));
    const QDateTime last = clock.now();
    const int listened = m.elapsed();

    // The process ends without a word (the model goes without a quit): the record left reads as a
    // session that ended at its last saved change, and the store lists it once.
    model.reset();
    clock.advance(3600 * 1000);
    const QList<MeetingSession> all = savedAll();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].endedAt, last);
    EXPECT_EQ(all[0].lines.size(), 1);
    EXPECT_EQ(all[0].listenedSeconds(clock.now()), listened);
    EXPECT_TRUE(sessions.sessions().isEmpty()); // the live record is not listed while it runs
}

TEST_F(ListeningKept, ASaveAskedForBySessionManagementWritesTheLiveSessionAndItGoesOn) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    m.saveSessionsNow();
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(saved(id)->lines.size(), 1);
    EXPECT_TRUE(m.isListening());
    ASSERT_TRUE(say("You", 2));
    ASSERT_TRUE(checkpointed(id, 2));
}

TEST_F(ListeningKept, ClipsTheServiceFailedOnGoAgainInOrderOnceItAnswers) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    const QUuid id = AssistantModelPeer::session(m)->id;
    transcripts = {"First words here", "Second words there", "Third words now"};
    const auto down = FakeService::Reply::error(503, "unavailable", "The service is unavailable.");
    transcriptReplies = {down, down};
    ASSERT_TRUE(side("Them")->play(utterance()));
    ASSERT_TRUE(waitFor([&] { return uploads.size() == 1 && m.statusIsError(); }));
    clock.advance(1000);
    ASSERT_TRUE(side("You")->play(utterance()));
    ASSERT_TRUE(waitFor([&] { return uploads.size() == 2 && service.openConnections() == 0; }));
    EXPECT_EQ(m.status(), "The service is unavailable.");
    EXPECT_TRUE(m.lines().isEmpty());
    // After a pause one clip asks again; once it is through, the other follows.
    clock.advance(5000);
    ASSERT_TRUE(waitFor([&] { return m.lines().size() == 2; }));
    EXPECT_EQ(texts(m.lines()), QStringList({"Them: First words here", "You: Second words there"}));
    EXPECT_LT(m.lines()[0].time, m.lines()[1].time);
    EXPECT_EQ(uploads.size(), 4);
    m.stopListening();
    passGrace();
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(texts(saved(id)->lines), texts(m.lines()));
}

TEST_F(ListeningKept, KeptClipsAreBoundedAndTheOldestGoFirst) {
    AssistantModel &m = makeListeningModel();
    startBoth();
    const auto down = FakeService::Reply::error(503, "unavailable", "The service is unavailable.");
    for (int i = 0; i < 51; ++i)
        transcriptReplies.append(down);
    // Each clip of its own length, to tell them apart at the service.
    for (int i = 0; i < 51; ++i) {
        ASSERT_TRUE(side("Them")->play(utterance(16000 + i * 320)));
        // Its failure handled before the next clip goes (each connection's own end can come later).
        ASSERT_TRUE(waitFor([&] { return log().count("transcribe failed") == i + 1; }))
            << i << " " << uploads.size() << " " << service.openConnections();
    }
    ASSERT_TRUE(waitFor([&] { return log().contains("dropped Them clip: too many failed clips"); }));
    transcripts.clear();
    clock.advance(5000);
    // Fifty transcriptions in a row: a busy machine under the sanitizers takes tens of seconds.
    ASSERT_TRUE(waitFor([&] { return m.lines().size() == 50; }, 60000))
        << m.lines().size() << " " << uploads.size();
    // The first clip was the one dropped: the service saw the second again first.
    EXPECT_EQ(uploads[51].parts.value("file").data, uploads[1].parts.value("file").data);
    EXPECT_NE(uploads[51].parts.value("file").data, uploads[0].parts.value("file").data);
}

TEST_F(ListeningKept, NotesOfTheFirstPeriodNeverWriteOverAResumedSession) {
    enum class FirstNotes { DuringResume, AfterSecondGrace, AfterSecondNotes };
    enum class SecondNotes { Succeed, Fail, Quit };
    for (FirstNotes first :
         {FirstNotes::DuringResume, FirstNotes::AfterSecondGrace, FirstNotes::AfterSecondNotes})
        for (SecondNotes second : {SecondNotes::Succeed, SecondNotes::Fail, SecondNotes::Quit}) {
            SCOPED_TRACE(testing::Message() << int(first) << "/" << int(second));
            AssistantModel &m = makeListeningModel();
            startBoth();
            ASSERT_TRUE(say("Them", 1));
            const QUuid id = AssistantModelPeer::session(m)->id;
            answerReplies.append(heldNotes("First title\nFirst notes"));
            m.stopListening();
            passGrace();
            ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
            // History → its page → Resume while its notes are written.
            m.startListening(*sessions.session(id));
            EXPECT_FALSE(m.isSummarizing());
            ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
            ASSERT_TRUE(say("You", 2));
            if (first == FirstNotes::DuringResume) service.releaseHeld();
            if (second == SecondNotes::Succeed)
                answerReplies.append(chatAnswer({"Second title\nSecond notes"}));
            if (second == SecondNotes::Fail)
                answerReplies.append(FakeService::Reply::error(500, "server_error", "Notes are down."));
            // Quitting while the second notes are still on their way.
            if (second == SecondNotes::Quit) answerReplies.append(FakeService::Reply::noAnswer());
            m.stopListening();
            passGrace();
            if (first == FirstNotes::AfterSecondGrace) service.releaseHeld();
            if (second == SecondNotes::Quit) {
                m.prepareForQuit();
            } else {
                ASSERT_TRUE(waitFor([&] { return !m.isSummarizing(); }));
            }
            if (first == FirstNotes::AfterSecondNotes) service.releaseHeld();
            QCoreApplication::processEvents();
            model.reset();
            const auto s = saved(id);
            ASSERT_TRUE(s);
            EXPECT_EQ(texts(s->lines),
                      QStringList({"Them: Line 1 alpha1 bravo1", "You: Line 2 alpha2 bravo2"}));
            EXPECT_EQ(s->summary, second == SecondNotes::Succeed ? "Second notes" : "");
            EXPECT_EQ(s->title, second == SecondNotes::Succeed ? "Second title" : "");
            probes.clear();
            uploads.clear();
            answerReplies.clear();
            service.releaseHeld();
            ASSERT_TRUE(QFile::remove(sessions.fileFor(id)));
        }
}

TEST_F(ListeningKept, AResultForARunTakenOverInItsGraceReachesTheRunThatTookIt) {
    for (const bool translation : {false, true}) {
        SCOPED_TRACE(translation);
        settings().setSummarizeOnStop(false);
        settings().setTranslateTo(translation ? "Spanish" : "");
        AssistantModel &m = makeListeningModel();
        startBoth();
        const QUuid id = AssistantModelPeer::session(m)->id;
        if (translation) {
            answerReplies.append(heldNotes("Hola"));
            ASSERT_TRUE(say("Them", 1));
        } else {
            holdTranscript("Late words here");
            ASSERT_TRUE(side("You")->play(tone(8000)));
        }
        m.stopListening();
        ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
        m.startListening(*AssistantModelPeer::runSession(m, id)); // resumed in its grace
        service.releaseHeld();
        if (translation) {
            ASSERT_TRUE(waitFor([&] { return m.lines()[0].translation == QString("Hola"); }));
        } else {
            ASSERT_TRUE(waitFor([&] { return m.lines().size() == 1; }));
        }
        m.stopListening();
        passGrace();
        ASSERT_TRUE(saved(id));
        EXPECT_EQ(saved(id)->lines, m.lines());
        model.reset();
        probes.clear();
    }
}

TEST_F(ListeningKept, ADeletedSessionLeavesNoFileWhateverItWasDoing) {
    // SaveFailedThenRead: refused, and the folder read again before the delete.
    enum class State { Live, LiveResumed, InGrace, WritingNotes, Retired, SaveFailed, SaveFailedThenRead };
    // One session from its page, or every session from the settings, whatever the list showed.
    enum class How { One, All };
    std::atomic<bool> full = false;
    fillDiskWhen(full);
    for (How how : {How::One, How::All})
        for (State state : {State::Live, State::LiveResumed, State::InGrace, State::WritingNotes,
                            State::Retired, State::SaveFailed, State::SaveFailedThenRead}) {
            SCOPED_TRACE(testing::Message() << int(how) << "/" << int(state));
            settings().setSummarizeOnStop(state == State::WritingNotes);
            AssistantModel &m = makeListeningModel();
            startBoth();
            ASSERT_TRUE(say("Them", 1));
            const QUuid id = AssistantModelPeer::session(m)->id;
            if (state == State::LiveResumed) {
                m.stopListening();
                passGrace();
                m.startListening(*sessions.session(id));
                ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
                ASSERT_TRUE(say("You", 2));
            }
            if (state == State::Live || state == State::LiveResumed) {
                clock.advance(1000); // its record is being written
                // A transcription on its way at the delete, and a clip still being spoken.
                holdTranscript("Words on their way");
                ASSERT_TRUE(side("You")->play(utterance()));
                ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
                ASSERT_TRUE(side("Them")->play(tone(8000)));
            } else {
                if (state == State::WritingNotes) answerReplies.append(heldNotes("Title\nNotes"));
                const bool refused = state == State::SaveFailed || state == State::SaveFailedThenRead;
                if (refused) full = true;
                m.stopListening();
                if (state != State::InGrace) passGrace();
                if (state == State::WritingNotes) {
                    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
                }
                if (refused) {
                    ASSERT_EQ(m.unsavedSessions().size(), 1);
                    full = false;
                }
                if (state == State::SaveFailedThenRead) sessions.reload();
            }
            const qsizetype sent = uploads.size();
            if (how == How::One) {
                m.deleteSession(id);
            } else {
                EXPECT_TRUE(m.deleteAllSessions().ok());
                EXPECT_TRUE(sessions.sessions().isEmpty());
            }
            EXPECT_FALSE(m.isListening());
            EXPECT_TRUE(m.unsavedSessions().isEmpty());
            // Its requests end with it: nothing held is let go before they are gone.
            EXPECT_TRUE(waitFor([&] { return service.openConnections() == 0; })) << service.openConnections();
            service.releaseHeld();
            QCoreApplication::processEvents();
            passGrace();
            clock.advance(35000); // past any pause before a write is tried again
            QCoreApplication::processEvents();
            EXPECT_TRUE(waitFor([&] { return !sessions.isWriting(); }));
            EXPECT_EQ(uploads.size(), sent); // the clip it was hearing is not sent
            model.reset();
            EXPECT_FALSE(saved(id));
            EXPECT_FALSE(QFile::exists(sessions.fileFor(id)));
            probes.clear();
            answerReplies.clear();
            transcriptReplies.clear();
        }
}

TEST_F(ListeningKept, AQuestionOfAStoppedSessionGetsNoAutomaticAnswer) {
    settings().setAutoSuggest(true);
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    holdTranscript("What is the plan for the launch?");
    ASSERT_TRUE(side("Them")->play(tone(8000)));
    m.stopListening();
    ASSERT_TRUE(waitFor([&] { return service.held() == 1; }));
    probes.clear();
    startBoth(); // a new session within the grace
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return uploads.size() == 1 && service.openConnections() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers().isEmpty());
    EXPECT_TRUE(m.turns().isEmpty());
}

TEST_F(ListeningKept, TheClockCountsTheTimeListenedNotTheTimeItLaySaved) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    const int periods[] = {5, 3, 4};
    int listened = 0;
    for (int period = 0; period < 3; ++period) {
        SCOPED_TRACE(period);
        clock.advance(periods[period] * 1000);
        listened += periods[period];
        EXPECT_EQ(m.elapsed(), listened);
        m.stopListening();
        passGrace();
        ASSERT_TRUE(saved(id));
        EXPECT_EQ(saved(id)->duration, listened);
        clock.advance(24 * 3600 * 1000); // a day between
        probes.clear();
        m.startListening(*sessions.session(id));
        EXPECT_EQ(m.elapsed(), listened);
        ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
    }
}

TEST_F(ListeningKept, AChangeOfInputStartsTheMicrophoneWhateverItsState) {
    enum class Mic { Running, Failed, Pending, Off };
    for (Mic mic : {Mic::Running, Mic::Failed, Mic::Pending, Mic::Off}) {
        SCOPED_TRACE(int(mic));
        settings().setCaptureMic(mic != Mic::Off);
        holdStarts.clear();
        failStarts.clear();
        if (mic == Mic::Failed) failStarts.insert("You", APIError{"audio", "No microphone input available."});
        if (mic == Mic::Pending) holdStarts = {"You"};
        AssistantModel &m = makeListeningModel();
        m.startListening();
        ASSERT_TRUE(waitFor([&] { return recording("Them") == 1; }));
        const bool ready = waitFor([&] {
            switch (mic) {
            case Mic::Failed:
                return m.status().startsWith("Microphone: ");
            case Mic::Pending:
                return side("You") != nullptr;
            case Mic::Running:
                return recording("You") == 1;
            case Mic::Off:
                return true;
            }
            return false;
        });
        ASSERT_TRUE(ready);
        const auto before = side("You");
        holdStarts.clear();
        failStarts.clear();
        m.restartMicIfListening();
        if (mic == Mic::Pending) before->raw(std::nullopt); // the old start answers late
        QCoreApplication::processEvents();
        if (mic == Mic::Off) {
            EXPECT_FALSE(side("You"));
        } else {
            ASSERT_TRUE(waitFor([&] { return recording("You") == 1; }));
            EXPECT_NE(side("You"), before);
            EXPECT_TRUE(say("You", 1));
        }
        model.reset();
        probes.clear();
        uploads.clear();
    }
}

TEST_F(ListeningKept, TheSaveAtTheEndOfTheGraceWaitsForTheDiskOffTheGuiThread) {
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    startBoth();
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    // A disk that takes its time: every write waits until the test lets it go.
    QSemaphore disk;
    std::atomic<bool> onGuiThread = false;
    QThread *gui = QThread::currentThread();
    sessions.writeFile = [&](const QString &path, const QByteArray &bytes) {
        if (QThread::currentThread() == gui) onGuiThread = true;
        if (!disk.tryAcquire(1, 10000)) return QStringLiteral("held too long");
        return AtomicFile::write(path, bytes, {.access = AtomicFile::Access::Private}).error;
    };
    m.stopListening();
    clock.advance(3000); // the live record's period, then the grace's end
    EXPECT_FALSE(onGuiThread);
    EXPECT_TRUE(sessions.isWriting());
    EXPECT_EQ(m.screen(), OverlayScreen::chat()); // the page opens once the file is there
    disk.release(10);
    ASSERT_TRUE(waitFor([&] { return m.screen() == OverlayScreen::session(id, true); }));
    EXPECT_FALSE(onGuiThread);
    // The live record asked for first lands first, and the record of the end over it.
    ASSERT_TRUE(saved(id));
    EXPECT_EQ(saved(id)->endedAt, clock.now());
}

TEST_F(ListeningKept, AStopWhoseSaveFailedIsWrittenOnceTheDiskTakesItByTimerOrAtQuit) {
    enum class Freed { BeforeTheNextTry, BeforeQuit, Never };
    for (Freed freed : {Freed::BeforeTheNextTry, Freed::BeforeQuit, Freed::Never}) {
        SCOPED_TRACE(int(freed));
        settings().setSummarizeOnStop(false);
        std::atomic<bool> full = false;
        fillDiskWhen(full);
        AssistantModel &m = makeListeningModel();
        startBoth();
        ASSERT_TRUE(say("Them", 1));
        const QUuid id = AssistantModelPeer::session(m)->id;
        ASSERT_TRUE(checkpointed(id, 1));
        full = true;
        ASSERT_TRUE(say("You", 2)); // the last line before Stop
        m.stopListening();
        passGrace();
        EXPECT_EQ(m.status(), "Couldn't save the session.");
        EXPECT_TRUE(m.statusIsError());
        ASSERT_EQ(m.unsavedSessions().size(), 1);
        EXPECT_EQ(m.unsavedSessions()[0].lines.size(), 2);
        EXPECT_EQ(saved(id)->lines.size(), 1);
        // Tried again after a pause while the disk stays full; the user was told once.
        QSignalSpy told(&m, &AssistantModel::statusChanged);
        const qsizetype failures = log().count("save failed");
        clock.advance(2000);
        ASSERT_TRUE(waitFor([&] { return log().count("save failed") == failures + 1; }))
            << log().toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(told.size(), 0);
        EXPECT_EQ(m.unsavedSessions().size(), 1);
        if (freed == Freed::BeforeTheNextTry) {
            full = false;
            clock.advance(4000); // the pause grew
            ASSERT_TRUE(waitFor([&] { return m.unsavedSessions().isEmpty(); }));
            EXPECT_EQ(texts(saved(id)->lines), texts(m.lines()));
            EXPECT_EQ(m.status(), "");
        }
        if (freed == Freed::BeforeQuit) full = false;
        m.prepareForQuit();
        // What the shell tells the user about as the program ends.
        EXPECT_EQ(m.unsavedSessions().size(), freed == Freed::Never ? 1 : 0);
        model.reset();
        full = false;
        ASSERT_TRUE(saved(id));
        EXPECT_EQ(saved(id)->lines.size(), freed == Freed::Never ? 1 : 2);
        probes.clear();
        ASSERT_TRUE(QFile::remove(sessions.fileFor(id)));
    }
}

TEST_F(ListeningKept, FailedCheckpointsAreToldOnceAndTriedAgainWithoutANewLine) {
    std::atomic<bool> full = false;
    fillDiskWhen(full);
    AssistantModel &m = makeListeningModel();
    startBoth();
    QSignalSpy told(&m, &AssistantModel::statusChanged);
    full = true;
    ASSERT_TRUE(say("Them", 1));
    const QUuid id = AssistantModelPeer::session(m)->id;
    // The clock goes on a second at a time while the program answers.
    const auto meanwhile = [&](const std::function<bool()> &done) {
        return waitFor([&] {
            clock.advance(1000);
            return done();
        });
    };
    ASSERT_TRUE(meanwhile([&] { return m.status() == "Can't save the meeting. Pevrix keeps trying."; }));
    EXPECT_TRUE(m.statusIsError());
    ASSERT_TRUE(say("You", 2));
    const qsizetype refused = log().count("session not saved");
    ASSERT_TRUE(meanwhile([&] { return log().count("session not saved") >= refused + 3; }));
    EXPECT_FALSE(saved(id));
    // Space comes back and nothing more is said: a try on its timer writes the record.
    full = false;
    ASSERT_TRUE(meanwhile([&] {
        const auto s = saved(id);
        return s && s->lines.size() == 2;
    })) << log().toStdString();
    ASSERT_TRUE(waitFor([&] { return m.status().isEmpty(); })) << m.status().toStdString();
    EXPECT_FALSE(m.statusIsError());
    EXPECT_EQ(told.size(), 2); // told once, not per line or per try; then cleared
    EXPECT_TRUE(m.isListening());
}
