#pragma once

#include "assistant/AssistantModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace pevrix {

class SessionRecorder;
struct SessionRun;

// A session's clips on their way to lines: transcription (with the retry of a wrong script and the
// clips kept while the service fails), filtering and insertion in time order, translation, and
// the automatic answer to a question of the live session.
class TranscriptFeed : public QObject {
public:
    TranscriptFeed(AssistantModel &model, SessionRecorder &recorder,
                   const AssistantModel::Services &services);
    ~TranscriptFeed() override;

    // A clip of the session with this token, from its segmenter.
    void clipArrived(quint64 token, const QByteArray &wav, const QDateTime &start, const QString &speaker);
    // Kept clips wait no longer.
    void close();

private:
    using SessionPtr = std::shared_ptr<SessionRun>;
    void transcribe(const SessionPtr &run, const QByteArray &wav, const QDateTime &start,
                    const QString &speaker, bool retry);
    void acceptText(const SessionPtr &run, const QString &text, const QDateTime &start,
                    const QString &speaker);
    void afterNewLine(const SessionPtr &run, const TranscriptLine &line);
    void translate(const SessionPtr &run, const TranscriptLine &line, const QString &language);
    // A clip the service failed on, kept to be sent again.
    struct KeptClip {
        quint64 token;
        QByteArray wav;
        QDateTime start;
        QString speaker;
    };
    void keepClip(const KeptClip &clip);
    void sendKeptClips(qsizetype count); // the oldest ones

    AssistantModel &m_model;
    SessionRecorder &m_recorder;
    const AssistantModel::Services &m_services;
    std::optional<qint64> m_lastSuggestionMs; // the clock's monotonic reading
    QList<KeptClip> m_keptClips;              // in the order spoken
    quint64 m_clipRetryTimer = 0;

    friend class AssistantModelPeer;
};

} // namespace pevrix
