#pragma once
// Listening sessions under test: fake sound sources that feed the real segmenters from their own
// threads, the fake service transcribing each clip from a script, and the session files on disk.

#include "ModelFixture.h"
#include "MultipartFields.h"
#include "assistant/AudioSource.h"
#include "store/Log.h"
#include "store/SessionJson.h"
#include "store/SessionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace pevrix::test {

// Voiced (a tone well above the segmenter's threshold) or silent samples.
inline std::vector<float> tone(qsizetype count) {
    std::vector<float> s(static_cast<size_t>(count));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.2f * float(std::sin(double(i) * 0.3));
    return s;
}
inline std::vector<float> silence(qsizetype count) {
    return std::vector<float>(size_t(count), 0.0f);
}
// One spoken clip: a second of speech, then enough silence to end it.
inline std::vector<float> utterance(qsizetype voiced = 16000) {
    std::vector<float> s = tone(voiced);
    const std::vector<float> quiet = silence(9600);
    s.insert(s.end(), quiet.begin(), quiet.end());
    return s;
}

// One side's sound as a test plays it: blocks handed to the session from the source's own thread.
// Its start answers on the next turn of the event loop, or when the test says (hold).
class FakeAudioSource : public AudioSource {
public:
    // What the test sees of a source, also after the session dropped it.
    struct Probe {
        QString speaker;
        FakeAudioSource *source = nullptr; // while it exists
        int starts = 0;
        bool stopped = false, destroyed = false;
        bool recording = false; // started, answered without an error, not stopped
        std::optional<APIError> failWith;
        bool holdStart = false;
        Started pending;
        Started raw; // the session's own answer callback, for answers a real capture would not give

        // Answers a held start (from the GUI thread).
        void answer(std::optional<APIError> error = std::nullopt) {
            if (!pending) return;
            Started started = std::exchange(pending, nullptr);
            recording = !error;
            started(error);
        }
        // Plays samples and waits until the session took them (false when it is not recording).
        bool play(const std::vector<float> &samples) {
            if (!source || stopped) return false;
            source->feed(samples);
            return true;
        }
    };

    explicit FakeAudioSource(std::shared_ptr<Probe> probe)
        : m_probe(std::move(probe)) {
        m_probe->source = this;
    }
    ~FakeAudioSource() override {
        stop();
        m_probe->source = nullptr;
        m_probe->destroyed = true;
    }

    void start(Started started) override {
        ++m_probe->starts;
        m_probe->raw = started;
        m_thread = std::thread([this] { run(); });
        if (m_probe->holdStart) {
            m_probe->pending = [alive = m_alive, started](std::optional<APIError> error) {
                if (*alive) started(error);
            };
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive = m_alive, probe = m_probe, started] {
                if (!*alive) return;
                probe->recording = !probe->failWith;
                started(probe->failWith);
            },
            Qt::QueuedConnection);
    }
    void stop() override {
        *m_alive = false;
        m_probe->stopped = true;
        m_probe->recording = false;
        m_probe->pending = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join(); // no block after this
    }

    // Hands `samples` to the session on the source's thread; returns once they were taken.
    void feed(const std::vector<float> &samples) {
        std::unique_lock lock(m_mutex);
        m_queue.push_back(samples);
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return (m_queue.empty() && !m_busy) || m_quit; });
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_quit; });
            if (m_quit) return;
            const std::vector<float> block = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            lock.unlock();
            // In blocks of 20 ms, as a sound server hands them over.
            for (size_t at = 0; at < block.size(); at += 320) {
                const auto piece =
                    std::span<const float>(block).subspan(at, std::min<size_t>(320, block.size() - at));
                if (onSamples) onSamples(piece);
            }
            lock.lock();
            m_busy = false;
            m_wake.notify_all();
        }
    }

    std::shared_ptr<Probe> m_probe;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<float>> m_queue;
    bool m_busy = false, m_quit = false;
};

// A model whose sound comes from fake sources; transcriptions come from `transcripts` in order
// (then "Clip N"), each request kept with its fields.
class ListeningFixture : public ModelFixture {
protected:
    ListeningFixture() {
        service.route("POST", "/api/v1/ai/transcribe", [this](const FakeService::Request &r) {
            const auto fields = MultipartFields::read(r.header("content-type"), r.body);
            uploads.append(fields.value_or(MultipartFields{}));
            if (!transcriptReplies.isEmpty()) return transcriptReplies.takeFirst();
            const QString text = transcripts.isEmpty()
                                     ? QStringLiteral("Line %1 alpha%1 bravo%1").arg(uploads.size())
                                     : transcripts.takeFirst();
            return FakeService::Reply::json({{"text", text}});
        });
    }

    AssistantModel &makeListeningModel(bool signIn = true) {
        if (signIn && !account) signedIn();
        AssistantModel::Services s = services();
        if (!realAudio)
            s.audio = [this](const QString &speaker) {
                auto probe = std::make_shared<FakeAudioSource::Probe>();
                probe->speaker = speaker;
                probe->holdStart = holdStarts.contains(speaker);
                if (failStarts.contains(speaker)) probe->failWith = failStarts.value(speaker);
                probes.append(probe);
                return std::make_unique<FakeAudioSource>(probe);
            };
        if (calendar) s.calendar = calendar;
        // Each reading a second on, so the echo gate mutes nothing unless a test holds it still.
        if (!realAudio)
            s.steadyMs = [this] { return echoFrozen ? steady.load() : steady.fetch_add(1000) + 1000; };
        model = std::make_unique<AssistantModel>(s);
        model->onEvent = [this](const QString &name) { events << name; };
        return *model;
    }

    // The newest source of a side.
    std::shared_ptr<FakeAudioSource::Probe> side(const QString &speaker) const {
        for (qsizetype i = probes.size() - 1; i >= 0; --i)
            if (probes[i]->speaker == speaker) return probes[i];
        return nullptr;
    }
    int recording(const QString &speaker) const {
        return int(std::count_if(probes.cbegin(), probes.cend(),
                                 [&](const auto &p) { return p->speaker == speaker && p->recording; }));
    }
    // Starts a session and waits until both sides record.
    void startBoth() {
        model->startListening();
        ASSERT_TRUE(waitFor([&] { return recording("You") == 1 && recording("Them") == 1; }));
    }

    // Says something on a side and waits until it became a line (or `lines` lines in all).
    bool say(const QString &speaker, qsizetype lines, const std::vector<float> &samples = utterance()) {
        if (!side(speaker) || !side(speaker)->play(samples)) return false;
        return waitFor([&] { return model->lines().size() >= lines; });
    }

    // The diagnostic log as written so far.
    QString log() {
        Log::flush();
        QFile f(paths.logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The next clip's transcription, held until the test lets it go.
    void holdTranscript(const QString &text) {
        transcriptReplies.append(
            FakeService::Reply(200)
                .header("Content-Type", "application/json")
                .hold()
                .send(QJsonDocument(QJsonObject{{"text", text}}).toJson(QJsonDocument::Compact)));
    }

    // The saved session files, by id, read as they are: a second store over the folder would
    // settle the live store's unfinished writes as a start does, which one program never meets.
    std::optional<MeetingSession> saved(const QUuid &id) {
        QFile file(sessionsFolder() + u'/' + id.toString(QUuid::WithoutBraces).toUpper() + ".json");
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return SessionJson::decode(file.readAll());
    }
    QList<MeetingSession> savedAll() {
        QList<MeetingSession> found;
        for (const QString &name : QDir(sessionsFolder()).entryList({"*.json"}, QDir::Files))
            if (const auto id = SessionStore::idOfFileName(name))
                if (auto s = saved(*id)) found.append(*s);
        std::stable_sort(found.begin(), found.end(), [](const MeetingSession &a, const MeetingSession &b) {
            return a.startedAt > b.startedAt;
        });
        return found;
    }
    QString sessionsFolder() const { return paths.appFolder() + QStringLiteral("/sessions"); }

    QStringList texts(const QList<TranscriptLine> &lines) const {
        QStringList out;
        for (const TranscriptLine &l : lines)
            out << l.speaker + ": " + l.text;
        return out;
    }

    // Passes the grace, letting the event loop deliver what is due.
    // The grace's end, and its save landed.
    // Notes the fake service writes, held until the test lets them go.
    static FakeService::Reply heldNotes(const QString &text) {
        return FakeService::Reply::events().hold().event(chatPiece(text)).event("[DONE]");
    }

    void passGrace() {
        QCoreApplication::processEvents();
        clock.advance(3000);
        EXPECT_TRUE(waitFor([&] { return !sessions.isWriting(); }));
        QCoreApplication::processEvents();
    }

    bool realAudio = false; // the sound server's captures and the process's steady clock
    std::atomic<qint64> steady{0};
    std::atomic<bool> echoFrozen{false};
    QList<std::shared_ptr<FakeAudioSource::Probe>> probes;
    QSet<QString> holdStarts;
    QHash<QString, APIError> failStarts;
    CalendarService *calendar = nullptr;
    QStringList transcripts;
    QList<FakeService::Reply> transcriptReplies;
    QList<MultipartFields> uploads;
};

} // namespace pevrix::test
