#pragma once

// Sound for the live capture tests: speech made by espeak-ng and played through the test
// environment's sound server (sink "spk" is the default output; what is played into "micfeed" is
// heard on the source "fakemic").

#include "capture/AudioCapture.h"

#include "WaitFor.h"

#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace pevrix::test {

// A WAV file of spoken `text`, kept while the object lives.
class SpeechFile {
public:
    explicit SpeechFile(
        const QString &text = QStringLiteral("Hello there. Could you tell me what time the meeting "
                                             "starts tomorrow morning?")) {
        m_path = m_dir.filePath("speech.wav");
        QProcess espeak;
        espeak.start("espeak-ng", {"-w", m_path, text});
        EXPECT_TRUE(espeak.waitForFinished(20000)) << "espeak-ng did not finish";
        EXPECT_EQ(espeak.exitCode(), 0) << espeak.readAllStandardError().toStdString();
    }
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Plays a file into a sink in the background; stopped when the object goes.
class Playback {
public:
    Playback(const QString &file, const QString &sink) {
        m_process.start("paplay", {"--device=" + sink, file});
        EXPECT_TRUE(m_process.waitForStarted()) << "paplay did not start";
    }
    ~Playback() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }

private:
    QProcess m_process;
};

// pactl with arguments; its output, trimmed.
inline QString pactl(const QStringList &args) {
    QProcess p;
    p.start("pactl", args);
    EXPECT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << "pactl " << args.join(' ').toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Starts a capture and runs the event loop until it answers: its error, or none when it records.
inline std::optional<APIError> startAndWait(AudioCapture &capture, int timeoutMs = 15000) {
    std::optional<std::optional<APIError>> answer;
    capture.start([&answer](std::optional<APIError> error) { answer = std::move(error); });
    if (!waitFor([&] { return answer.has_value(); }, timeoutMs)) {
        ADD_FAILURE() << "the capture never answered its start";
        return APIError{QStringLiteral("test"), QStringLiteral("no answer")};
    }
    return *answer;
}

// A module of the sound server loaded for the object's life.
class LoadedModule {
public:
    explicit LoadedModule(const QStringList &args)
        : m_index(pactl(QStringList{"load-module"} + args)) {}
    ~LoadedModule() {
        if (!m_index.isEmpty()) pactl({"unload-module", m_index});
    }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;

private:
    QString m_index;
};

// The test environment's microphone "fakemic" unplugged (its module unloaded) for the object's
// life, and plugged back in afterwards however the test ends.
class MicrophoneUnplugged {
public:
    MicrophoneUnplugged() {
        for (const QString &line : pactl({"list", "short", "modules"}).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields.size() >= 3 && fields[1] == "module-remap-source" &&
                fields[2].contains("source_name=fakemic "))
                pactl({"unload-module", fields[0]});
        }
    }
    ~MicrophoneUnplugged() {
        pactl({"load-module", "module-remap-source", "source_name=fakemic", "master=micfeed.monitor",
               "source_properties=device.description=Fake-microphone"});
        pactl({"set-default-source", "fakemic"});
    }
    MicrophoneUnplugged(const MicrophoneUnplugged &) = delete;
    MicrophoneUnplugged &operator=(const MicrophoneUnplugged &) = delete;
};

// Everything the capture thread delivered, with its loudest sample.
class Heard {
public:
    void add(std::span<const float> samples) {
        QMutexLocker lock(&m_mutex);
        m_count += samples.size();
        for (float x : samples)
            m_peak = std::max(m_peak, std::fabs(x));
    }
    size_t count() {
        QMutexLocker lock(&m_mutex);
        return m_count;
    }
    float peak() {
        QMutexLocker lock(&m_mutex);
        return m_peak;
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        m_count = 0;
        m_peak = 0;
    }

private:
    QMutex m_mutex;
    size_t m_count = 0;
    float m_peak = 0;
};

// The RMS level of the samples of a 16-bit WAV clip.
inline double clipLevel(const QByteArray &wav) {
    double sum = 0;
    const qsizetype n = (wav.size() - 44) / 2;
    for (qsizetype i = 0; i < n; ++i) {
        qint16 v;
        std::memcpy(&v, wav.constData() + 44 + 2 * i, 2);
        sum += double(v) * v;
    }
    return n ? std::sqrt(sum / double(n)) / 32767.0 : 0;
}

} // namespace pevrix::test
