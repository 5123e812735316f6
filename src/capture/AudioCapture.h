#pragma once

#include "service/APIError.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace pevrix {

class PulseRecorder;

// One side of a listening session's sound (the microphone, or what the computer plays) as 16 kHz
// mono samples, on its own record stream and thread. Both sides start, fail and report a lost
// stream the same way; they differ in what they record and in their words. Lives on the GUI
// thread, which it never holds up waiting for the sound server.
class AudioCapture : public QObject {
    Q_OBJECT
public:
    using Started = std::function<void(std::optional<APIError> error)>;

    ~AudioCapture() override; // stops

    // Every block of samples, on the capture's own thread. Set before start().
    std::function<void(std::span<const float>)> onSamples;
    // The stream died while recording: a sentence for the user, and whether the one reconnect
    // brought it back. On this object's thread.
    std::function<void(const QString &message, bool resumed)> onStreamLost;

    // Begins recording and returns at once. `started` hears on this object's thread whether the
    // stream records, or the APIError "audio" saying why not (a sound server that does not
    // answer within the time-out is such an error). A start while started restarts; stop() or
    // the object's end before the answer cancels it silently.
    void start(Started started);
    // Never fails and never waits for the sound server; harmless when not started or twice.
    void stop();

    // The source being recorded ("" until the stream records).
    QString sourceName() const;

    // How long a start (or a reconnect) waits for the sound server; tests shorten it.
    void setServerTimeout(int ms) { m_timeoutMs = ms; }

protected:
    // What a side says; each message ends with the server's words in brackets when there are any.
    struct Words {
        QString logName;  // "microphone": the log's "microphone stream stopped: …"
        QString noun;     // "The microphone": "The microphone was disconnected."
        QString noServer; // no server answers
        QString noDevice; // nothing to record
        QString noStream; // the stream could not be opened
    };

    AudioCapture(Words words, QObject *parent);

    // The stream to open, chosen at each start.
    virtual std::unique_ptr<PulseRecorder> makeRecorder(int timeoutMs) const = 0;

private:
    const Words m_words;
    std::unique_ptr<PulseRecorder> m_recorder;
    quint64 m_run = 0; // answers and losses of an earlier run are dropped
    int m_timeoutMs;
};

} // namespace pevrix
