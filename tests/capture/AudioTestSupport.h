#pragma once

// Sound for the live capture tests: speech made by espeak-ng and played through the test
// environment's sound server (sink "spk" is the default output; what is played into "micfeed" is
// heard on the source "fakemic").

#include "WaitFor.h"

#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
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
