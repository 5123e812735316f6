#pragma once

#include <QObject>
#include <QString>
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace pevrix {

class PreferencesStore;
class PulseRecorder;

// The settings window's microphone meter: records the chosen microphone ("micDeviceUID") on its
// own stream and publishes a 0…1 level, a running flag and an error line. It never holds up the
// GUI thread waiting for the sound server: start() returns at once and `running` or `error`
// follows when the server has answered (or the time-out passed).
class MicTester : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    explicit MicTester(PreferencesStore &preferences, QObject *parent = nullptr);
    ~MicTester() override;

    bool running() const { return m_running; }
    double level() const { return m_level; }
    QString error() const { return m_error; }

    // (Re)starts the meter on the microphone chosen now; returns at once.
    void start();
    // Stops the meter, and a start still waiting for the server; the error line stays.
    void stop();

    // How long a start waits for the sound server; tests shorten it.
    void setServerTimeout(int ms) { m_timeoutMs = ms; }

    // The meter value of one block: -55 dBFS and below read 0, -5 dBFS and above read 1.
    static double levelOf(std::span<const float> samples);
    // The meter rises at once and falls by a fifth per block.
    static double nextLevel(double previous, double value) { return std::max(value, previous * 0.8); }

    static constexpr size_t blockFrames = 1024;

signals:
    void runningChanged();
    void levelChanged();
    void errorChanged();
    void changed();

private:
    void setRunning(bool running);
    void setLevel(double level);
    void setError(const QString &error);
    void take(std::span<const float> samples, quint64 run); // on the recorder's thread

    PreferencesStore &m_preferences;
    int m_timeoutMs;
    std::unique_ptr<PulseRecorder> m_recorder;
    quint64 m_run = 0; // answers and level updates of an earlier run are dropped
    bool m_running = false;
    double m_level = 0;
    QString m_error;
    std::vector<float> m_block; // recorder thread only
};

} // namespace pevrix
