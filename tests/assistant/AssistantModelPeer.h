#pragma once

#include "assistant/AssistantModel.h"
#include "assistant/SessionRun.h"

#include <memory>
#include <optional>

namespace pevrix {

// Tests and benchmarks reach the engine's live session without captures, and the steps a
// transcription result and an answer's piece take.
class AssistantModelPeer {
public:
    // A live session without captures.
    static void startSession(AssistantModel &m, const MeetingSession &session) {
        auto run = std::make_shared<SessionRun>();
        run->token = ++m.m_nextToken;
        run->session = session;
        m.m_runs.append(run);
        m.m_liveRun = run;
        m.showRun(run);
        m.setListening(true);
    }
    static std::optional<MeetingSession> session(const AssistantModel &m) {
        if (!m.m_liveRun) return std::nullopt;
        return m.m_liveRun->session;
    }
    // The record of a session live or stopped but not yet done with (grace, notes).
    static std::optional<MeetingSession> runSession(const AssistantModel &m, const QUuid &id) {
        for (const auto &run : m.m_runs)
            if (run->session.id == id) return run->session;
        return std::nullopt;
    }
    static void setLines(AssistantModel &m, const QList<TranscriptLine> &lines) { m.setLines(lines); }
    static void accept(AssistantModel &m, const QString &text, const QDateTime &time,
                       const QString &speaker) {
        m.acceptText(m.m_liveRun, text, time, speaker);
    }
    static void dropLast(AssistantModel &m) { m.m_liveRun->session.lines.removeLast(); }
    // The piece step of the running answer.
    static void applyPiece(AssistantModel &m, const QString &piece) { m.applyPiece(m.m_run, piece); }
};

} // namespace pevrix
