/*
 * Takes a listening session from its start to its saved record. Each session is a run in m_runs,
 * and m_liveRun is the one still capturing. Sound passes from a source through its segmenter and
 * the shared relay to the feed, while checkpoints write the growing record to disk. Stopping opens
 * a short grace period, after which the record is saved, notes may be requested and saved in turn,
 * and the run is retired. Callbacks hold their run weakly and test its flags first, so a step that
 * was overtaken finds nothing to do.
 */
#include "SessionRecorder.h"

#include "assistant/EchoGate.h"
#include "assistant/SessionRun.h"
#include "assistant/TranscriptFeed.h"
#include "assistant/TranscriptRules.h"
#include "capture/CalendarService.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "service/OpenAIClient.h"
#include "service/PevrixAPI.h"
#include "service/Transcriber.h"
#include "store/AppSettings.h"
#include "store/Graphemes.h"
#include "store/Log.h"
#include "store/SavedTurn.h"
#include "store/SessionStore.h"
#include "store/TranscriptStyle.h"

namespace pevrix {

namespace {

const QString kSignIn = QStringLiteral("Sign in to Pevrix first.");
const QString kBothOff = QStringLiteral("Turn on microphone or system audio in Settings \u2192 General.");
const QString kNothingHeard = QStringLiteral("Session ended. Nothing was heard, so nothing was saved.");
const QString kWritingNotes = QStringLiteral("Writing your notes\u2026");
const QString kNotesFailed = QStringLiteral("Saved, but notes failed: ");
// clearSaveStatus recognises this message and the next by their exact text, so both have to be
// shown without anything appended.
const QString kCouldntSave = QStringLiteral("Couldn't save the session.");
const QString kCantSaveMeeting = QStringLiteral("Can't save the meeting. Pevrix keeps trying.");
constexpr qint64 kTickMs = 1000;
// Counted from the stop; until it is over the run is not finished and joinSessionChat still
// accepts turns for it.
constexpr qint64 kGraceMs = 3000;
// A live record reaches the disk this long after a change, at most once per period.
constexpr qint64 kCheckpointMs = 1000;
using TranscriptRules::kThem;
using TranscriptRules::kYou;

} // namespace

SessionRecorder::SessionRecorder(AssistantModel &model, const AssistantModel::Services &services)
    : QObject(&model)
    , m_model(model)
    , m_services(services)
    , m_feed(std::make_unique<TranscriptFeed>(model, *this, services)) {}

SessionRecorder::~SessionRecorder() {
    closeListening();
}

// Follows takeovers to their end: if run 3 was taken over by 5 and 5 by 8, token 3 yields run 8.
// Null means that the run is deleted, or neither held nor shown.
SessionRecorder::SessionPtr SessionRecorder::runByToken(quint64 token) const {
    // A run taken over by a resume hands what comes back for it to the run that took it.
    while (m_takenOver.contains(token))
        token = m_takenOver.value(token);
    // A deleted session takes nothing more.
    for (const SessionPtr &run : m_runs)
        if (run->token == token) return run->deleted ? nullptr : run;
    // A retired run has left m_runs but may still be on screen, so its token keeps working while
    // it is shown.
    if (const SessionPtr &shown = m_model.m_shownRun; shown && shown->token == token && !shown->deleted)
        return shown;
    return nullptr;
}

// A stopped run may set the status or open its page only while no other session is listening.
bool SessionRecorder::mayShowStopped() const {
    return !m_liveRun;
}

// Returns 0 when nothing is live, the value joinSessionChat takes as "no token".
quint64 SessionRecorder::liveToken() const {
    return m_liveRun ? m_liveRun->token : 0;
}

// Called at every start but does its work once; the relay, the echo gate and the audio factory
// then serve all later runs.
void SessionRecorder::prepareListening() {
    if (m_relay) return;
    m_relay = std::make_shared<ClipRelay>(
        this, [this](quint64 token, const QByteArray &wav, const QDateTime &start, const QString &speaker) {
            m_feed->clipArrived(token, wav, start, speaker);
        });
    m_echo = std::make_shared<EchoGate>(m_services.steadyMs);
    PreferencesStore &prefs = m_services.prefs;
    m_audio = m_services.audio ? m_services.audio : AudioSourceFactory([&prefs](const QString &speaker) {
        return AudioSource::capture(speaker, prefs);
    });
}

// The relay has to close before the segmenters go, because dropping one still posts clips. Timers
// and requests are cancelled before the runs are released.
void SessionRecorder::closeListening() {
    if (m_relay) m_relay->close();
    for (const SessionPtr &run : m_runs) {
        for (SessionRun::Side *side : {&run->mic, &run->system}) {
            if (side->source) side->source->stop();
            side->source.reset();
            side->segmenter.reset(); // hands its last clips to the closed relay
        }
        if (run->tickTimer) m_services.clock.cancel(run->tickTimer);
        if (run->graceTimer) m_services.clock.cancel(run->graceTimer);
        run->save.cancelRetry();
        if (run->notes) run->notes->cancel();
        settleCheckpoint(*run);
    }
    m_feed->close();
    m_runs.clear();
    m_liveRun.reset();
}

// A source may be stopped from inside one of its own answers; it goes once that has returned.
void SessionRecorder::disposeSource(std::unique_ptr<AudioSource> source) {
    // The capture stops at once, but the queued functor becomes the last owner, so the object
    // itself is destroyed only when the event loop is done with that call.
    if (!source) return;
    source->stop();
    std::shared_ptr<AudioSource> gone(std::move(source));
    QMetaObject::invokeMethod(
        this, [gone] {}, Qt::QueuedConnection);
}

// --- starting

void SessionRecorder::startListening(const std::optional<MeetingSession> &resume) {
    // Does nothing while a run is live, so at most one session listens at a time. A missing token
    // or both inputs being off ends the start with an error status before any run is created.
    if (m_liveRun) return;
    if (!m_services.api.token()) {
        m_model.setStatus(kSignIn, true);
        if (m_model.onNeedSettings) m_model.onNeedSettings();
        return;
    }
    const AppSettings settings(m_services.prefs);
    const bool wantSystem = settings.captureSystemAudio(), wantMic = settings.captureMic();
    if (!wantSystem && !wantMic) return m_model.setStatus(kBothOff, true);
    prepareListening();

    auto run = std::make_shared<SessionRun>();
    run->token = ++m_nextToken;
    const QDateTime now = m_services.clock.now();
    if (resume) {
        run->session = *resume;
        // A first value from the given copy; the loop below replaces it, together with the
        // session, when a run still in memory holds the same record.
        run->listened = TranscriptRules::resumedElapsed(*resume, now);
        // Resumed again within its grace or while its notes are written: what that run holds is
        // newer than any saved copy, and it writes nothing more; the new run takes its place.
        for (const SessionPtr &stopped : QList<SessionPtr>(m_runs)) {
            if (stopped->session.id != resume->id || stopped->live) continue;
            if (stopped->graceTimer) {
                // Within the grace period the record has not been closed yet, so its end and
                // duration are set here before the new run copies it.
                m_services.clock.cancel(std::exchange(stopped->graceTimer, 0));
                endRecord(*stopped);
            } else if (stopped->writingNotes) {
                if (stopped->notes) stopped->notes->cancel();
                // Clearing the flag makes a late answer to the notes request return without
                // touching the record.
                stopped->writingNotes = false;
            } else if (stopped->saving) {
                stopped->saving = false; // its save lands before any of the new run's
            } else if (stopped->save.unsaved()) {
                // The live run's record writes it from now on.
                stopped->save.cancelRetry();
            } else {
                // Nothing is pending for this run, so it has nothing to hand over.
                continue;
            }
            // From here the old run schedules no checkpoint. The new run copies its record and
            // listening time, and the takeover entry sends whatever still arrives under the old
            // token to the new run. Retiring comes last, as it drops the old run's retry and
            // follow-up.
            stopped->finished = true;
            run->session = stopped->session;
            run->listened = stopped->listened;
            m_takenOver.insert(stopped->token, run->token);
            retire(stopped);
        }
        m_model.setElapsed(int(run->listened));
    } else {
        run->session.id = QUuid::createUuid();
        run->session.startedAt = now;
        if (m_services.calendar) {
            // The title and attendees come from the meeting going on now, if there is one;
            // otherwise the title stays empty and the notes may fill it later.
            if (const auto meeting = m_services.calendar->current(now)) {
                run->session.title = meeting->title;
                run->session.attendees = meeting->attendees;
            }
        }
        m_model.setElapsed(0);
    }
    run->wantMic = wantMic;
    m_runs.append(run);
    m_liveRun = run;
    m_model.showRun(run);
    m_model.setPausedFlag(false);
    m_model.setListening(true);
    m_model.setScreen(OverlayScreen::chat());
    m_model.setStatus(QString(), false);
    m_model.report(QStringLiteral("listen"));
    armTick(run);
    if (wantSystem)
        startSystemAudio(run, wantMic);
    else
        startMic(run);
}

// Each one-second timer arms the next, until the run stops being live. Ticks go on during a pause
// but are not counted: 10 seconds of listening, 5 paused and 10 more give 20.
void SessionRecorder::armTick(const SessionPtr &run) {
    std::weak_ptr<SessionRun> weak = run;
    run->tickTimer = m_services.clock.callAfter(kTickMs, this, [this, weak] {
        const SessionPtr r = weak.lock();
        if (!r || !r->live) return;
        if (!r->paused) m_model.setElapsed(int(++r->listened));
        armTick(r);
    });
}

// The microphone starts only after system audio has answered, whether that start succeeded or
// failed. An attempt count of 0 means that the microphone was never started, which keeps it from
// being started twice.
void SessionRecorder::startSystemAudio(const SessionPtr &run, bool thenMic) {
    std::weak_ptr<SessionRun> weak = run;
    startSide(run, kThem, [this, weak, thenMic] {
        // A change of input may have started the microphone meanwhile.
        if (const SessionPtr r = weak.lock(); r && r->live && thenMic && !r->mic.attempt) startMic(r);
    });
}

void SessionRecorder::startMic(const SessionPtr &run) {
    startSide(run, kYou, {});
}

// Builds one side: source, then segmenter, then relay. The speaker decides which half of the run
// is filled, and `then` runs once the source has answered, unless the answer is out of date.
void SessionRecorder::startSide(const SessionPtr &run, const QString &speaker, std::function<void()> then) {
    const bool isMic = speaker == kYou;
    SessionRun::Side &side = isMic ? run->mic : run->system;
    const quint64 token = run->token;

    auto segmenter = std::make_shared<SpeechSegmenter>(
        [relay = m_relay, token, speaker](const QByteArray &wav, const QDateTime &start) {
            // The clip carries the run's token, not the run itself, so the segmenter keeps no run
            // alive. It does share ownership of the relay, which therefore outlasts it.
            relay->post(token, wav, start, speaker);
        },
        [&clock = m_services.clock] { return clock.now(); });
    // The two sides meet only in the shared gate: activity on the system side stamps it, and the
    // microphone's segmenter asks it whether to suppress.
    if (isMic)
        segmenter->suppress = [echo = m_echo] { return echo->suppress(); };
    else
        segmenter->onActivity = [echo = m_echo] { echo->stamp(); };
    // A side that starts while paused starts paused.
    segmenter->setPaused(run->paused);

    std::unique_ptr<AudioSource> source = m_audio(speaker);
    // The source holds the segmenter weakly, so samples that arrive after the side has let go of
    // it are dropped.
    source->onSamples = [weak = std::weak_ptr<SpeechSegmenter>(segmenter)](std::span<const float> samples) {
        if (const auto s = weak.lock()) s->append(samples);
    };
    std::weak_ptr<SessionRun> weakRun = run;
    source->onStreamLost = [this, weakRun](const QString &message, bool resumed) {
        const SessionPtr r = weakRun.lock();
        if (!r || !r->live) return;
        m_model.setStatus(message, !resumed);
    };
    // The number, source and segmenter are all in place before the start call, so even an answer
    // given from inside that call finds the side complete.
    const quint64 attempt = ++side.attempt;
    side.source = std::move(source);
    side.segmenter = segmenter;
    side.started = false;
    side.source->start([this, weakRun, isMic, attempt, then](std::optional<APIError> error) {
        const SessionPtr r = weakRun.lock();
        if (!r) return;
        SessionRun::Side &s = isMic ? r->mic : r->system;
        // A stop or a newer start came first: that one owns the side now.
        if (!r->live || s.attempt != attempt) return;
        const QString name = isMic ? QStringLiteral("mic") : QStringLiteral("system audio");
        if (!error) {
            s.started = true;
            Log::write(name + QStringLiteral(" started"));
        } else {
            Log::write(name + QStringLiteral(" failed: ") + error->description());
            // Only this side is given up; the run stays live and the other side carries on. The
            // source goes through disposeSource because this code runs inside that source's own
            // answer.
            disposeSource(std::move(s.source));
            s.segmenter.reset();
            m_model.setStatus((isMic ? QStringLiteral("Microphone: ") : QStringLiteral("System audio: ")) +
                                  error->description(),
                              true);
        }
        if (then) then();
    });
}

// Stops the capture but leaves the segmenter to the caller, which must finish it afterwards so the
// speech gathered so far is handed on.
void SessionRecorder::stopSide(SessionRun &run, bool mic) {
    SessionRun::Side &side = mic ? run.mic : run.system;
    ++side.attempt; // a start still pending answers no one
    disposeSource(std::move(side.source));
    side.started = false;
}

// --- pausing, restarting, stopping

void SessionRecorder::togglePause() {
    // The sources keep running during a pause; the segmenters are told to pause, and the tick
    // stops counting.
    if (!m_liveRun) return;
    SessionRun &run = *m_liveRun;
    run.paused = !run.paused;
    for (SessionRun::Side *side : {&run.mic, &run.system})
        if (side->segmenter) side->segmenter->setPaused(run.paused);
    m_model.setPausedFlag(run.paused);
}

void SessionRecorder::restartMicIfListening() {
    // Also when the microphone failed or has not answered yet: the new input may work.
    if (!m_liveRun || !m_liveRun->wantMic) return;
    // A copy of the pointer keeps the run alive through the restart. The old segmenter is finished
    // after its capture has stopped, and the new microphone gets a segmenter of its own.
    const SessionPtr run = m_liveRun;
    stopSide(*run, true);
    if (const auto segmenter = std::exchange(run->mic.segmenter, nullptr)) segmenter->finish();
    startMic(run);
}

void SessionRecorder::stopListening() {
    if (!m_liveRun) return;
    // Cleared first, so a new session can start while this one is in its grace period; the run
    // itself stays in m_runs until it is retired.
    const SessionPtr run = std::exchange(m_liveRun, nullptr);
    run->live = false;
    // The captures stop first, so no clip starts after the segmenters were flushed.
    stopSide(*run, true);
    stopSide(*run, false);
    for (SessionRun::Side *side : {&run->mic, &run->system})
        if (const auto segmenter = std::exchange(side->segmenter, nullptr)) segmenter->finish();
    if (run->tickTimer) m_services.clock.cancel(std::exchange(run->tickTimer, 0));
    m_model.setListening(false);
    m_model.setPausedFlag(false);
    std::weak_ptr<SessionRun> weak = run;
    run->graceTimer = m_services.clock.callAfter(kGraceMs, this, [this, weak] {
        if (const SessionPtr r = weak.lock()) graceEnded(r);
    });
}

// The end is the moment of this call, while the duration counts only unpaused seconds. A session
// stopped at 10:00:00 whose grace runs out at 10:00:03 ends at 10:00:03, but its duration does not
// grow by those seconds.
void SessionRecorder::endRecord(SessionRun &run) {
    run.session.endedAt = m_services.clock.now();
    run.session.duration = run.listened;
}

// Closes the record for good: once it is finished, no turn joins it and no checkpoint is
// scheduled. A run with neither lines nor chat is retired without being saved.
void SessionRecorder::graceEnded(const SessionPtr &run) {
    run->graceTimer = 0;
    run->finished = true;
    if (run->deleted) return retire(run);
    endRecord(*run);
    const bool show = mayShowStopped();
    if (run->session.lines.isEmpty() && run->session.chat.isEmpty()) {
        if (show) m_model.setStatus(kNothingHeard, false);
        return retire(run);
    }
    // Notes of a session that is not on disk would be lost with it.
    storeRun(run, [this](const SessionPtr &r) {
        // Notes are made from the transcript, so a session with chat alone goes straight to its
        // page even when the setting is on.
        if (AppSettings(m_services.prefs).summarizeOnStop() && !r->session.lines.isEmpty())
            return summarize(r);
        openStoppedPage(r, true);
        retire(r);
    });
}

// The follow-up is stored with the save instead of being tied to one attempt, so it also runs when
// a later retry lands. It holds the run weakly, since the run owns the save and would otherwise
// keep itself alive.
void SessionRecorder::storeRun(const SessionPtr &run, std::function<void(const SessionPtr &)> then) {
    std::weak_ptr<SessionRun> weak = run;
    run->save.afterSave = [weak, then = std::move(then)] {
        if (const SessionPtr r = weak.lock()) then(r);
    };
    writeRun(run);
}

// Replaces any checkpoint or retry that is due with a write of the whole record. The `saving` flag
// also serves as a cancel switch: whoever clears it makes the answer below return at once.
void SessionRecorder::writeRun(const SessionPtr &run) {
    settleCheckpoint(*run);
    run->save.cancelRetry();
    run->saving = true;
    std::weak_ptr<SessionRun> weak = run;
    m_services.sessions.saveInBackground(run->session, this, [this, weak](bool saved) {
        const SessionPtr r = weak.lock();
        // Deleted or resumed meanwhile: the run has nothing more to do.
        if (!r || !std::exchange(r->saving, false) || r->deleted) return;
        if (!saved) return saveFailed(r);
        const bool wasUnsaved = r->save.landed();
        if (wasUnsaved) m_model.unsavedChanged();
        if (wasUnsaved || std::exchange(r->checkpointFailing, false)) clearSaveStatus();
        // Taken out before it is called, because the follow-up can retire the run, and that clears
        // afterSave while the function would still be running.
        if (const auto then = std::exchange(r->save.afterSave, nullptr)) then();
    });
}

// Arms the next try after a growing pause; each try goes through writeRun and ends here again if
// it is refused. Only the first refusal reaches the user.
void SessionRecorder::saveFailed(const SessionPtr &run) {
    Log::write(QStringLiteral("save failed: ") + m_services.sessions.fileFor(run->session.id));
    std::weak_ptr<SessionRun> weak = run;
    const bool first = run->save.refused(m_services.clock, this, [this, weak] {
        if (const SessionPtr r = weak.lock(); r && !r->deleted) writeRun(r);
    });
    if (!first) return;
    // Told once; the error stays in view, also over another session's status.
    m_model.setStatus(kCouldntSave, true);
    m_model.unsavedChanged();
}

// Removes the status only if it is one of the two save errors, so a newer message from elsewhere
// stays.
void SessionRecorder::clearSaveStatus() {
    if (m_model.m_status == kCouldntSave || m_model.m_status == kCantSaveMeeting)
        m_model.setStatus(QString(), false);
}

QList<MeetingSession> SessionRecorder::unsavedSessions() const {
    QList<MeetingSession> found;
    for (const SessionPtr &run : m_runs)
        if (run->save.unsaved() && !run->deleted) found.append(run->session);
    return found;
}

// Every run in memory counts here, whether live, in its grace period, being saved or waiting for
// notes, except the deleted ones.
QList<QUuid> SessionRecorder::heldSessions() const {
    QList<QUuid> ids;
    for (const SessionPtr &run : m_runs)
        if (!run->deleted) ids.append(run->session.id);
    return ids;
}

void SessionRecorder::openStoppedPage(const SessionPtr &run, bool transcript) {
    // Another session's screen, or a question being typed, is left alone.
    if (!mayShowStopped() || !m_model.m_question.isEmpty()) return;
    m_model.openSession(run->session.id, transcript);
}

// Ends a run's part here: the due checkpoint, the retry and the follow-up are dropped, while a
// write already handed to the store goes on. It changes m_runs, so loops that call it walk a copy.
void SessionRecorder::retire(const SessionPtr &run) {
    settleCheckpoint(*run);
    if (run->save.forget()) m_model.unsavedChanged();
    m_runs.removeOne(run);
    updateSummarizing();
}

// A checkpoint already due covers later changes too: changes at 0, 200 and 900 ms lead to one
// write at about 1000 ms, which takes the record as it is then. After failures the longest delay
// wins, so a pause of 4000 ms outweighs the usual 1000.
void SessionRecorder::scheduleCheckpoint(const SessionPtr &run, qint64 delayMs) {
    if (run->finished || run->deleted || run->checkpointTimer) return;
    std::weak_ptr<SessionRun> weak = run;
    // While writes fail, a change waits for the pause too.
    const qint64 delay =
        std::max({delayMs, kCheckpointMs, run->checkpointFailing ? run->checkpointPauseMs : 0});
    run->checkpointTimer = m_services.clock.callAfter(delay, this, [this, weak] {
        const SessionPtr r = weak.lock();
        if (!r) return;
        // Reset before the write, which may need to schedule the next checkpoint and would be
        // turned away while a timer is set.
        r->checkpointTimer = 0;
        writeCheckpoint(r);
    });
}

void SessionRecorder::writeCheckpoint(const SessionPtr &run) {
    if (run->finished || run->deleted) return;
    // One write at a time: the next waits for its period rather than for the disk.
    if (run->checkpointWrite.isRunning()) return scheduleCheckpoint(run);
    MeetingSession record = run->session; // shares the lists: nothing is copied here
    // The copy gets an end and a duration as of now, so the file is a complete record even if no
    // later save follows; the run's own session stays open.
    record.endedAt = m_services.clock.now();
    record.duration = run->listened;
    std::weak_ptr<SessionRun> weak = run;
    run->checkpointWrite = m_services.sessions.checkpoint(record, this, [this, weak](bool written) {
        if (const SessionPtr r = weak.lock()) checkpointEnded(r, written);
    });
}

// A success resets the pause, and a failure lengthens it by the same steps as a refused save: 2,
// 4, 8, 16 and then 30 seconds.
void SessionRecorder::checkpointEnded(const SessionPtr &run, bool written) {
    if (run->deleted) return;
    if (written) {
        run->checkpointPauseMs = 0;
        // The error stays in view while the full save is still refused, because the record is then
        // not safely stored.
        if (std::exchange(run->checkpointFailing, false) && !run->save.unsaved()) clearSaveStatus();
        return;
    }
    // The save at the end writes the whole record, and says so when it fails.
    if (run->finished) return;
    // Shown at the first failure in a row only, and not for a session that has already stopped.
    if (!run->checkpointFailing && run->live) m_model.setStatus(kCantSaveMeeting, true);
    run->checkpointFailing = true;
    run->checkpointPauseMs = RefusedSave::nextPause(run->checkpointPauseMs);
    // Tried again without waiting for a change.
    scheduleCheckpoint(run, run->checkpointPauseMs);
}

void SessionRecorder::settleCheckpoint(SessionRun &run) {
    // The store writes in the order asked, so a write still running lands before any later one.
    if (run.checkpointTimer) m_services.clock.cancel(std::exchange(run.checkpointTimer, 0));
}

// Writes the records as they stand without ending anything: a live run goes on listening
// afterwards. Running sessions are saved directly, while refused ones go through writeRun and are
// covered by the final wait.
void SessionRecorder::saveSessionsNow() {
    for (const SessionPtr &run : QList<SessionPtr>(m_runs)) {
        if (run->deleted) continue;
        // Its save failed before: tried again now, as it stands.
        if (run->save.unsaved() && !run->saving) {
            writeRun(run);
            continue;
        }
        // A finished run without a refused save is either being written, which the wait below
        // covers, or already on disk and waiting for its notes.
        if (run->finished) continue;
        if (run->session.lines.isEmpty() && run->session.chat.isEmpty()) continue;
        MeetingSession record = run->session;
        record.endedAt = m_services.clock.now();
        record.duration = run->listened;
        settleCheckpoint(*run);
        (void)m_services.sessions.save(record); // a refusal is logged: the desktop is ending the session
    }
    // Sessions whose save is on its way land too.
    m_services.sessions.waitForWrites();
}

// Several stopped runs can be writing notes at once, so the flag goes off only when the last of
// them is done.
void SessionRecorder::updateSummarizing() {
    const bool any =
        std::any_of(m_runs.cbegin(), m_runs.cend(), [](const SessionPtr &r) { return r->writingNotes; });
    m_model.setSummarizing(any);
}

void SessionRecorder::summarize(const SessionPtr &run) {
    // The record is on disk by now, so without a token the run simply ends without notes.
    if (!m_services.api.token()) return retire(run);
    run->writingNotes = true;
    updateSummarizing();
    if (mayShowStopped()) m_model.setStatus(kWritingNotes, false);
    const AppSettings settings(m_services.prefs);
    const QString request =
        TranscriptRules::notesRequest(run->session.transcriptText(), settings.answerLanguage());
    std::weak_ptr<SessionRun> weak = run;
    // The answer counts only while `writingNotes` is set; a resume or a deletion clears it. On an
    // error the run is retired, and the record saved before the request stays as it was.
    run->notes = OpenAIClient(m_services.api)
                     .complete(settings.effectiveAnswerModel(),
                               {{QStringLiteral("user"), request, std::nullopt}}, std::nullopt, std::nullopt,
                               this, [this, weak](const QString &text, const std::optional<APIError> &error) {
                                   const SessionPtr r = weak.lock();
                                   if (!r || r->deleted || !r->writingNotes) return;
                                   r->writingNotes = false;
                                   const bool show = mayShowStopped();
                                   if (error) {
                                       if (show) m_model.setStatus(kNotesFailed + error->description(), true);
                                       return retire(r);
                                   }
                                   const TranscriptRules::Notes notes = TranscriptRules::parseNotes(text);
                                   // A title from the calendar or from an earlier save is kept;
                                   // the summary is replaced each time.
                                   if (r->session.title.isEmpty()) r->session.title = notes.title;
                                   r->session.summary = notes.summary;
                                   // The record is saved a second time, now with its notes, and
                                   // the page opens on the notes only after that save has landed.
                                   // Retiring comes last because it forgets the save.
                                   storeRun(r, [this](const SessionPtr &saved) {
                                       if (mayShowStopped()) m_model.setStatus(QString(), false);
                                       openStoppedPage(saved, false);
                                       retire(saved);
                                   });
                               });
}

// Ends all work on a session that is being deleted: the live capture, the run on screen and each
// held run with the same id.
void SessionRecorder::forgetSession(const QUuid &id) {
    // A live session that is deleted ends here, and nothing of it is written again.
    if (m_liveRun && m_liveRun->session.id == id) {
        // Marked before the stop, so clips flushed by the stop no longer find the run through its
        // token. The grace timer that the stop arms is cancelled in the loop below.
        m_liveRun->deleted = true;
        stopListening();
    }
    // What it still asks of the service ends too, also for a session only shown by now.
    const auto cancelRequests = [](SessionRun &run) {
        // The list is emptied before the aborts, since an abort can call back at once into code
        // that uses it. Replies that are already gone show up as null pointers.
        for (const QPointer<QNetworkReply> &reply : std::exchange(run.requests, {}))
            if (reply) reply->abort();
        for (const QPointer<ChatStream> &stream : std::exchange(run.translations, {}))
            if (stream) stream->cancel();
    };
    if (const SessionPtr &shown = m_model.m_shownRun; shown && shown->session.id == id) {
        shown->deleted = true;
        cancelRequests(*shown);
    }
    const QList<SessionPtr> runs = m_runs;
    for (const SessionPtr &run : runs) {
        if (run->session.id != id) continue;
        run->deleted = true;
        cancelRequests(*run);
        if (run->graceTimer) m_services.clock.cancel(std::exchange(run->graceTimer, 0));
        // A cancelled request calls no end: its state is reset here.
        if (run->notes) run->notes->cancel();
        if (std::exchange(run->writingNotes, false) && m_model.m_status == kWritingNotes)
            m_model.setStatus(QString(), false);
        retire(run);
    }
}

// Stopping puts the live run into its grace period, and the loop then closes every such record at
// once instead of waiting for the timer. Runs still waiting for notes are skipped and keep the
// record saved without them.
void SessionRecorder::prepareForQuit() {
    stopListening();
    const QList<SessionPtr> runs = m_runs;
    for (const SessionPtr &run : runs) {
        if (run->deleted) continue;
        if (run->graceTimer) {
            m_services.clock.cancel(std::exchange(run->graceTimer, 0));
            run->finished = true;
            endRecord(*run);
            if (run->session.lines.isEmpty() && run->session.chat.isEmpty()) {
                retire(run);
                continue;
            }
        } else if (!run->save.unsaved() && !run->saving) {
            continue; // writing notes: already saved
        }
        // Its save is written now, so whether it landed is known before the program ends; one
        // that fails stays listed among the unsaved sessions, which the user is told about.
        run->save.cancelRetry();
        // The answer of a background save still under way is ignored from here on; the direct save
        // below decides whether the run is retired or stays listed as unsaved.
        run->saving = false;
        settleCheckpoint(*run);
        if (m_services.sessions.save(run->session)) {
            retire(run);
            continue;
        }
        Log::write(QStringLiteral("save failed: ") + m_services.sessions.fileFor(run->session.id));
        if (run->save.refusedAtEnd()) m_model.unsavedChanged();
    }
    m_services.sessions.waitForWrites();
}

// Prefers the run the turn was asked in, following takeovers. If that run is finished or gone, or
// the token is 0, the turn goes to the live session; false means that there was none and nothing
// was stored.
bool SessionRecorder::joinSessionChat(quint64 token, const SavedTurn &turn) {
    if (token) {
        if (const SessionPtr run = runByToken(token); run && !run->finished && !run->deleted) {
            run->session.chat.append(turn);
            scheduleCheckpoint(run);
            return true;
        }
    }
    if (!m_liveRun) return false;
    m_liveRun->session.chat.append(turn);
    scheduleCheckpoint(m_liveRun);
    return true;
}

// --- calendar auto-start

void SessionRecorder::checkMeetingAutoStart() {
    if (!AppSettings(m_services.prefs).autoStartMeetings() || !m_services.api.token() || m_liveRun ||
        !m_services.calendar)
        return;
    const auto meeting = TranscriptRules::meetingToStart(m_services.calendar->upcoming(),
                                                         m_services.clock.now(), m_autoStarted);
    if (!meeting) return;
    // Noted before the start, so a meeting is tried once: if the start is turned down or the user
    // stops early, the next check does not start it again.
    m_autoStarted.insert(TranscriptRules::meetingKey(*meeting));
    startListening();
    if (m_model.onShowPanel) m_model.onShowPanel();
    // The start may have been turned down, for example with both inputs off; its error status then
    // stays instead of being overwritten.
    if (m_liveRun)
        m_model.setStatus(QStringLiteral("Started listening for \u201c") + meeting->title +
                              QStringLiteral("\u201d."),
                          false);
}

} // namespace pevrix
