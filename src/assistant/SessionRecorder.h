#pragma once

#include "assistant/AssistantModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace pevrix {

class ClipRelay;
class EchoGate;
class TranscriptFeed;
struct SavedTurn;
struct SessionRun;

// The listening sessions: start, pause, microphone restart, stop, the grace, the notes, the live
// record's checkpoints and the calendar's auto-start. Each session is a SessionRun; the façade
// shows the live one (or the one stopped last) and its state.
class SessionRecorder : public QObject {
public:
    SessionRecorder(AssistantModel &model, const AssistantModel::Services &services);
    ~SessionRecorder() override;

    void startListening(const std::optional<MeetingSession> &resume = std::nullopt);
    void stopListening();
    void togglePause();
    void restartMicIfListening();
    void checkMeetingAutoStart();
    void prepareForQuit();
    void saveSessionsNow();
    // Stopped sessions whose save failed and has not landed since, oldest stop first.
    QList<MeetingSession> unsavedSessions() const;
    // The model goes: captures, timers and requests stop, and nothing more is written.
    void closeListening();

    quint64 liveToken() const;
    // An answer started during the session with this token joins its chat while it is live or in
    // its grace; false when it has none of those.
    [[nodiscard]] bool joinSessionChat(quint64 token, const SavedTurn &turn);
    // The sessions held here: live, in their grace, writing notes or refused by the disk.
    QList<QUuid> heldSessions() const;
    // A session is being deleted: a live one stops, and its grace, notes and live record write
    // nothing more.
    void forgetSession(const QUuid &id);

private:
    using SessionPtr = std::shared_ptr<SessionRun>;
    SessionPtr runByToken(quint64 token) const;
    bool mayShowStopped() const; // no other session live
    void armTick(const SessionPtr &run);
    void startSystemAudio(const SessionPtr &run, bool thenMic);
    void startMic(const SessionPtr &run);
    void startSide(const SessionPtr &run, const QString &speaker, std::function<void()> then);
    void stopSide(SessionRun &run, bool mic);
    void graceEnded(const SessionPtr &run);
    void endRecord(SessionRun &run); // its end and the time listened, now
    // The live record reaches the disk shortly after a change, written off the GUI thread.
    void scheduleCheckpoint(const SessionPtr &run, qint64 delayMs = 0);
    void writeCheckpoint(const SessionPtr &run);
    void checkpointEnded(const SessionPtr &run, bool written);
    // No write of it is due or running any more.
    void settleCheckpoint(SessionRun &run);
    // Written off the GUI thread; `then` follows once it is on disk, unless the run was deleted or
    // resumed meanwhile. A refusal says so (once) and keeps the run to write it again later.
    void storeRun(const SessionPtr &run, std::function<void(const SessionPtr &)> then);
    // The same write, with what follows it as it was set.
    void writeRun(const SessionPtr &run);
    void saveFailed(const SessionPtr &run);
    // The engine's own failure texts go once what they told of is over.
    void clearSaveStatus();
    void summarize(const SessionPtr &run);
    void openStoppedPage(const SessionPtr &run, bool transcript);
    void retire(const SessionPtr &run);
    void updateSummarizing();
    void prepareListening(); // the first session's relay, echo gate and sources
    void disposeSource(std::unique_ptr<AudioSource> source);

    AssistantModel &m_model;
    const AssistantModel::Services &m_services;
    std::unique_ptr<TranscriptFeed> m_feed;
    AudioSourceFactory m_audio;
    std::shared_ptr<EchoGate> m_echo;
    std::shared_ptr<ClipRelay> m_relay;
    quint64 m_nextToken = 0;
    SessionPtr m_liveRun;                // the live session
    QList<SessionPtr> m_runs;            // live, in their grace or writing notes
    QSet<QString> m_autoStarted;         // TranscriptRules::meetingKey of meetings started by themselves
    QHash<quint64, quint64> m_takenOver; // the token of a run taken over by a resume: the new run's

    friend class TranscriptFeed;
    friend class AssistantModelPeer;
};

} // namespace pevrix
