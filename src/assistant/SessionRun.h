#pragma once

#include "assistant/AudioSource.h"
#include "assistant/RefusedSave.h"
#include "capture/SpeechSegmenter.h"
#include "service/ChatStream.h"
#include "store/MeetingSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace pevrix {

// One listening session from its start to its last write: the session record (whose lines are
// the run's transcript), its captures and segmenters while live, then its grace and its notes.
// Everything that comes back later (a capture's start, a clip, a transcription) names the run by
// its token, so it reaches its own session and no other.
struct SessionRun {
    quint64 token = 0;
    MeetingSession session;
    bool live = true;
    bool paused = false;
    bool finished = false; // saved at the end of the grace; later lines no longer reach the file
    bool deleted = false;  // the saved session was deleted: nothing more is written
    bool saving = false;   // its save at the end of the grace or with the notes is on its way to disk
    bool wantMic = false;  // "captureMic" at its start: a change of input may start that side
    qint64 listened = 0;   // seconds listened over all its periods

    struct Side {
        std::unique_ptr<AudioSource> source;
        std::shared_ptr<SpeechSegmenter> segmenter;
        quint64 attempt = 0; // the start whose answer is awaited; a newer one supersedes it
        bool started = false;
    };
    Side system, mic;

    quint64 tickTimer = 0, graceTimer = 0;
    // The record written as it grows: the next write is due, the last one may still run.
    quint64 checkpointTimer = 0;
    QFuture<void> checkpointWrite;
    bool checkpointFailing = false; // the last write of the record failed; the next is on a timer
    qint64 checkpointPauseMs = 0;   // before the next try, growing while writes fail

    // Its save failed: the session stays here with its lines, written again later, and what was
    // to follow the save (its notes, its page) follows then.
    RefusedSave save;
    QPointer<ChatStream> notes;
    bool writingNotes = false;
    // Its transcriptions and translations on their way: a deletion cancels them.
    QList<QPointer<QNetworkReply>> requests;
    QList<QPointer<ChatStream>> translations;
};

// Carries a clip from a segmenter's worker thread to the model on the GUI thread. The model closes
// it before it goes, so a late clip finds no model rather than a dangling one.
class ClipRelay {
public:
    using Handler = std::function<void(quint64 token, const QByteArray &wav, const QDateTime &start,
                                       const QString &speaker)>;

    ClipRelay(QObject *target, Handler handler)
        : m_target(target)
        , m_handler(std::move(handler)) {}

    // Any thread.
    void post(quint64 token, const QByteArray &wav, const QDateTime &start, const QString &speaker) {
        QMutexLocker lock(&m_lock);
        if (!m_target) return;
        QMetaObject::invokeMethod(
            m_target,
            [handler = m_handler, token, wav, start, speaker] { handler(token, wav, start, speaker); },
            Qt::QueuedConnection);
    }
    void close() {
        QMutexLocker lock(&m_lock);
        m_target = nullptr;
    }

private:
    QMutex m_lock;
    QObject *m_target;
    const Handler m_handler;
};

} // namespace pevrix
