#pragma once

#include "assistant/AnswerEngine.h"
#include "assistant/AssistantModel.h"
#include "assistant/SessionRecorder.h"
#include "assistant/SessionRun.h"
#include "assistant/TranscriptFeed.h"

#include <memory>
#include <optional>

namespace pevrix {

// Tests and benchmarks reach the engine's live session without captures, and the steps a
// transcription result and an answer's piece take.
class AssistantModelPeer {
public:
    // A live session without captures.
    static void startSession(AssistantModel &m, const MeetingSession &session) {
        SessionRecorder &r = *m.m_recorder;
        auto run = std::make_shared<SessionRun>();
        run->token = ++r.m_nextToken;
        run->session = session;
        r.m_runs.append(run);
        r.m_liveRun = run;
        m.showRun(run);
        m.setListening(true);
    }
    static std::optional<MeetingSession> session(const AssistantModel &m) {
        if (!m.m_recorder->m_liveRun) return std::nullopt;
        return m.m_recorder->m_liveRun->session;
    }
    // The record of a session live or stopped but not yet done with (grace, notes).
    static std::optional<MeetingSession> runSession(const AssistantModel &m, const QUuid &id) {
        for (const auto &run : m.m_recorder->m_runs)
            if (run->session.id == id) return run->session;
        return std::nullopt;
    }
    static void setLines(AssistantModel &m, const QList<TranscriptLine> &lines) { m.setLines(lines); }
    static void accept(AssistantModel &m, const QString &text, const QDateTime &time,
                       const QString &speaker) {
        m.m_recorder->m_feed->acceptText(m.m_recorder->m_liveRun, text, time, speaker);
    }
    static void dropLast(AssistantModel &m) { m.m_recorder->m_liveRun->session.lines.removeLast(); }
    // The live record's write as its period ends: the GUI thread's part, then the write running.
    static QFuture<void> checkpoint(AssistantModel &m) {
        m.m_recorder->writeCheckpoint(m.m_recorder->m_liveRun);
        return m.m_recorder->m_liveRun->checkpointWrite;
    }
    // A write still running makes the next period's write wait one more period.
    static bool isWritingCheckpoint(const AssistantModel &m) {
        return m.m_recorder->m_liveRun && m.m_recorder->m_liveRun->checkpointWrite.isRunning();
    }
    // The piece step of the running answer.
    static void applyPiece(AssistantModel &m, const QString &piece) {
        m.m_answers->applyPiece(m.m_answers->m_run, piece);
    }
    // The published state as the engine writes it, for views under test.
    static void setStatus(AssistantModel &m, const QString &text, bool isError) {
        m.setStatus(text, isError);
    }
    static void setListening(AssistantModel &m, bool on) { m.setListening(on); }
    static void setElapsed(AssistantModel &m, int s) { m.setElapsed(s); }
    static void setPaused(AssistantModel &m, bool paused) {
        m.m_isPaused = paused;
        emit m.isPausedChanged();
        emit m.changed();
    }
    static void setBusy(AssistantModel &m, bool busy) { m.setBusy(busy); }
    static void setSummarizing(AssistantModel &m, bool on) {
        m.m_isSummarizing = on;
        emit m.isSummarizingChanged();
    }
    // A piece of the newest turn's answer, as the pipeline applies it.
    static void applyPiece(AssistantModel &m, const QUuid &turn, const QString &piece) {
        Turn &t = m.m_turns.last();
        if (t.id != turn) return;
        t.answer += piece;
        emit m.turnChanged(turn);
        emit m.turnsChanged();
        m.bumpScroll();
    }
    // A line added to, or changed in, the lines shown while no session runs, as the transcript
    // side does: in place, then by id.
    static void appendLine(AssistantModel &m, const TranscriptLine &line) {
        m.m_lines.append(line);
        emit m.lineInserted(line.id);
        emit m.linesChanged();
        emit m.changed();
        m.bumpScroll();
    }
    static void changeLine(AssistantModel &m, const TranscriptLine &line) {
        for (TranscriptLine &l : m.m_lines)
            if (l.id == line.id) l = line;
        emit m.lineChanged(line.id);
        emit m.linesChanged();
        emit m.changed();
    }
};

} // namespace pevrix
