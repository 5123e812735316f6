// The captures and the microphone meter against a sound server that is absent, or one that accepts
// connections and never answers. Neither may hold up the GUI thread: each answers on it, the hung
// one after the time-out.
#include "capture/MicCapture.h"
#include "capture/MicTester.h"
#include "capture/SystemAudioCapture.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"

#include "TempHome.h"
#include "WaitFor.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// PULSE_SERVER points at a socket made by the test: none listening, or one that accepts
// connections and never says a word.
class SoundServerStandIn : public TempHomeTest {
protected:
    void SetUp() override { m_saved = qgetenv("PULSE_SERVER"); }
    void TearDown() override {
        if (m_saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", m_saved);
    }
    void pointAt(const QString &socket) { qputenv("PULSE_SERVER", "unix:" + socket.toUtf8()); }
    void absent() { pointAt(home.root() + "/no-such-socket"); }
    void hung() {
        const QString path = home.root() + "/hung-socket";
        ASSERT_TRUE(m_hung.listen(path)) << m_hung.errorString().toStdString();
        QObject::connect(&m_hung, &QLocalServer::newConnection, &m_hung, [this] {
            while (QLocalSocket *socket = m_hung.nextPendingConnection())
                m_silent.emplace_back(socket); // kept open, never answered
        });
        pointAt(path);
    }

    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};

private:
    QByteArray m_saved;
    QLocalServer m_hung;
    std::vector<std::unique_ptr<QLocalSocket>> m_silent;
};

struct Answer {
    std::optional<std::optional<APIError>> error; // set once answered
    qint64 afterMs = -1;                          // since the start
    int ticksBefore = 0;                          // of the GUI thread's timer, before the answer
};

// Starts `capture` and waits for its answer, counting how often a GUI-thread timer fired meanwhile.
Answer startWatched(AudioCapture &capture) {
    Answer answer;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    capture.start([&](std::optional<APIError> error) {
        answer.error = std::move(error);
        answer.afterMs = clock.elapsed();
        answer.ticksBefore = ticks;
    });
    EXPECT_FALSE(answer.error) << "answered inside start()";
    EXPECT_TRUE(waitFor([&] { return answer.error.has_value(); }, 20000)) << "never answered";
    return answer;
}

} // namespace

TEST_F(SoundServerStandIn, WithoutAServerBothCapturesFailTheSameWayAndTheTesterSaysWhy) {
    absent();
    MicCapture mic(prefs);
    SystemAudioCapture system;
    struct Case {
        AudioCapture *capture;
        QString message;
    };
    for (const auto &c : {Case{&mic, "No sound server is running, so the microphone can't be recorded ("},
                          Case{&system, "No sound server is running, so system audio can't be captured ("}}) {
        const Answer answer = startWatched(*c.capture);
        ASSERT_TRUE(answer.error && *answer.error);
        const APIError &error = **answer.error;
        EXPECT_EQ(error.code, "audio");
        EXPECT_TRUE(error.message.startsWith(c.message)) << error.message.toStdString();
        EXPECT_TRUE(error.message.endsWith(").")) << error.message.toStdString();
        EXPECT_EQ(c.capture->sourceName(), "");
        c.capture->stop();
    }

    MicTester tester(prefs);
    tester.start();
    EXPECT_TRUE(tester.error().isEmpty());
    ASSERT_TRUE(waitFor([&] { return !tester.error().isEmpty(); }));
    EXPECT_FALSE(tester.running());
    EXPECT_EQ(tester.error(), "No sound server is running, so the microphone can't be tested.");
}

// The GUI thread runs on while the server keeps silent, and the answer comes once the time-out
// has passed.
TEST_F(SoundServerStandIn, AHungServerNeverHoldsUpTheGuiThread) {
    hung();
    constexpr int timeoutMs = 400;
    MicCapture mic(prefs);
    SystemAudioCapture system;
    for (AudioCapture *capture : std::initializer_list<AudioCapture *>{&mic, &system}) {
        capture->setServerTimeout(timeoutMs);
        const Answer answer = startWatched(*capture);
        ASSERT_TRUE(answer.error && *answer.error);
        EXPECT_EQ((*answer.error)->code, "audio");
        EXPECT_TRUE((*answer.error)->message.endsWith("(the sound server did not answer in time)."))
            << (*answer.error)->message.toStdString();
        EXPECT_GE(answer.afterMs, timeoutMs);
        EXPECT_GE(answer.ticksBefore, 3) << "the GUI thread stood still while waiting";
    }

    MicTester tester(prefs);
    tester.setServerTimeout(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    tester.start();
    EXPECT_TRUE(tester.error().isEmpty());
    EXPECT_FALSE(tester.running());
    ASSERT_TRUE(waitFor([&] { return !tester.error().isEmpty(); }, 20000));
    EXPECT_GE(clock.elapsed(), timeoutMs);
    EXPECT_EQ(tester.error(), "No sound server is running, so the microphone can't be tested.");
    EXPECT_FALSE(tester.running());
}

// A start given up (stopped, restarted or dropped) before the server answered never answers,
// even once its time-out has passed.
TEST_F(SoundServerStandIn, AStartGivenUpNeverAnswers) {
    hung();
    int stale = 0;
    auto countStale = [&stale](std::optional<APIError>) { ++stale; };
    SystemAudioCapture stopped, restarted;
    stopped.setServerTimeout(100);
    restarted.setServerTimeout(100);
    stopped.start(countStale);
    stopped.stop();
    restarted.start(countStale);
    {
        SystemAudioCapture dropped;
        dropped.setServerTimeout(100);
        dropped.start(countStale);
    }
    MicTester tester(prefs);
    tester.setServerTimeout(100);
    tester.start();
    tester.stop();

    // Started last and with a longer time-out, so it answers after all the others would have.
    restarted.setServerTimeout(300);
    const Answer last = startWatched(restarted);
    ASSERT_TRUE(last.error && *last.error);
    EXPECT_EQ(stale, 0);
    EXPECT_TRUE(tester.error().isEmpty());
    EXPECT_FALSE(tester.running());
}
