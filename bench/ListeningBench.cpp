// The listening engine's costs.
//   ResultApplied: one transcription result applied to a live session of 100 or 10,000 lines
//   (duplicate filter, insertion in time order, the view's signals); it must not grow with the
//   meeting.
//   Checkpoint: the GUI thread's cost of one write of a live record of 5,000 lines (under 2 ms),
//   and the write's own time off that thread.
//   TwoHourMeeting: two hours of scripted turns, both sides taking turns, played through the real
//   segmenters in accelerated time and transcribed by the fake service on its own thread; the
//   resident memory gained from minute 10 to the end, and whether every turn became one line of
//   the saved session.
#include "../tests/assistant/AssistantModelPeer.h"
#include "GuiBenchMain.h"
#include "NoScreen.h"
#include "ServiceHost.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "assistant/AssistantModel.h"
#include "assistant/AudioSource.h"
#include "assistant/ScreenSource.h"
#include "assistant/SessionRun.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace pevrix;
using Steady = std::chrono::steady_clock;

namespace {

// Simulated time that any thread may read and the driver moves on; timers run in real time.
class SimulatedClock : public ReminderClock {
public:
    explicit SimulatedClock(QDateTime start)
        : m_start(std::move(start)) {}
    QDateTime now() const override { return m_start.addMSecs(m_ms.load()); }
    qint64 monotonicMs() const override { return m_ms.load(); }
    quint64 callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) override {
        const quint64 handle = ++m_last;
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, context, [this, handle, timer, fn] {
            m_timers.remove(handle);
            timer->deleteLater();
            fn();
        });
        timer->start(int(std::max<qint64>(delayMs, 0)));
        m_timers.insert(handle, timer);
        return handle;
    }
    void cancel(quint64 handle) override {
        if (QTimer *timer = m_timers.take(handle)) timer->deleteLater();
    }
    void advance(qint64 ms) { m_ms += ms; }

private:
    const QDateTime m_start;
    std::atomic<qint64> m_ms{0};
    quint64 m_last = 0;
    QHash<quint64, QTimer *> m_timers;
};

// A side whose samples the driver hands over itself.
class DrivenSource : public AudioSource {
public:
    explicit DrivenSource(DrivenSource **slot)
        : m_slot(slot) {
        *m_slot = this;
    }
    ~DrivenSource() override {
        if (*m_slot == this) *m_slot = nullptr;
    }
    void start(Started started) override {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [started] { started(std::nullopt); }, Qt::QueuedConnection);
    }
    void stop() override {
        if (*m_slot == this) *m_slot = nullptr;
    }
    void play(std::span<const float> samples) {
        for (size_t at = 0; at < samples.size(); at += 320)
            onSamples(samples.subspan(at, std::min<size_t>(320, samples.size() - at)));
    }

private:
    DrivenSource **m_slot;
};

double residentMB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1))];
}

// Runs the event loop until the session shows `count` lines, woken by each insertion (a polling
// wait would set the pace of the whole run).
void awaitLines(AssistantModel &model, qsizetype count) {
    if (model.lines().size() >= count) return;
    QEventLoop loop;
    const auto inserted = QObject::connect(&model, &AssistantModel::lineInserted, &loop, [&] {
        if (model.lines().size() >= count) loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(inserted);
}

struct Setup {
    test::TempHome home;
    bench::ServiceHost host;
    Paths paths = Paths::fromEnvironment();
    PreferencesStore prefs{paths.preferencesFile()};
    PevrixAPI api{prefs};
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    SimulatedClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC)};
    bench::NoScreen screen;
    std::atomic<int> transcribed{0};

    Setup() {
        host.onServiceThread([this] {
            // Every clip gets words of its own, about 360 characters, so no turn is a repeat of another.
            host.service().route("POST", "/api/v1/ai/transcribe", [this](const test::FakeService::Request &) {
                const int n = ++transcribed;
                QStringList words;
                for (int w = 0; w < 36; ++w)
                    words << QStringLiteral("t%1w%2").arg(n).arg(w);
                return test::FakeService::Reply::json({{"text", words.join(u' ')}});
            });
        });
        prefs.setString(QStringLiteral("apiBase"), host.service().base().toString());
        api.setToken(QStringLiteral("bench-token"));
        AppSettings settings(prefs);
        settings.setSummarizeOnStop(false);
        settings.setTranslateTo(QString());
        settings.setAutoSuggest(false);
    }
    AssistantModel::Services services() { return {prefs, sessions, modes, clock, screen, api}; }
};

Setup *setup = nullptr;

void ResultApplied(benchmark::State &state) {
    const qsizetype count = state.range(0);
    AssistantModel model(setup->services());
    qsizetype inserted = 0;
    QObject::connect(&model, &AssistantModel::lineInserted, [&inserted](const QUuid &) { ++inserted; });
    MeetingSession session;
    session.id = QUuid::createUuid();
    session.startedAt = setup->clock.now();
    for (qsizetype i = 0; i < count; ++i)
        session.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You",
                              QStringLiteral("Line %1 of the conversation, with a few words.").arg(i),
                              session.startedAt.addSecs(2 * i), std::nullopt});
    AssistantModelPeer::startSession(model, session);
    // Spoken a second before the newest line: it goes one place from the end.
    const QDateTime at = session.startedAt.addSecs(2 * count - 3);
    std::vector<double> micros;
    int n = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("Result %1 brings alpha%1 and bravo%1 along").arg(++n);
        const Steady::time_point start = Steady::now();
        AssistantModelPeer::accept(model, text, at, n % 2 ? QStringLiteral("Them") : QStringLiteral("You"));
        micros.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
        AssistantModelPeer::dropLast(model); // the same length for every result
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["lines"] = double(model.lines().size());
    state.counters["inserted"] = double(inserted);
}

// The live record written as the meeting grows: what the GUI thread pays for one write of a
// session of 5,000 lines (must stay under 2 ms), and how long the write itself takes beside it.
void Checkpoint(benchmark::State &state) {
    AssistantModel model(setup->services());
    MeetingSession session;
    session.id = QUuid::createUuid();
    session.startedAt = setup->clock.now();
    for (qsizetype i = 0; i < state.range(0); ++i)
        session.lines.append(
            {QUuid::createUuid(), i % 2 ? "Them" : "You",
             QStringLiteral("Line %1 of the conversation, with a few more words in it.").arg(i),
             session.startedAt.addSecs(2 * i), std::nullopt});
    AssistantModelPeer::startSession(model, session);
    // The thread's own CPU time beside the wall clock: on a busy machine a preempted call is slow
    // on the wall clock only.
    const auto cpuMicros = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
    };
    std::vector<double> gui, guiCpu, write;
    for (auto _ : state) {
        const Steady::time_point start = Steady::now();
        const double cpuStart = cpuMicros();
        QFuture<void> written = AssistantModelPeer::checkpoint(model);
        guiCpu.push_back(cpuMicros() - cpuStart);
        gui.push_back(std::chrono::duration<double, std::micro>(Steady::now() - start).count());
        written.waitForFinished();
        write.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
    }
    state.counters["gui_median_us"] = percentile(gui, 0.5);
    state.counters["gui_p99_us"] = percentile(gui, 0.99);
    state.counters["gui_max_us"] = percentile(gui, 1.0);
    state.counters["gui_cpu_median_us"] = percentile(guiCpu, 0.5);
    state.counters["gui_cpu_p99_us"] = percentile(guiCpu, 0.99);
    state.counters["write_median_ms"] = percentile(write, 0.5);
    state.counters["file_kB"] = double(QFileInfo(setup->sessions.fileFor(session.id)).size()) / 1024;
}

void TwoHourMeeting(benchmark::State &state) {
    for (auto _ : state) {
        AssistantModel::Services services = setup->services();
        DrivenSource *you = nullptr, *them = nullptr;
        services.audio = [&](const QString &speaker) {
            return std::make_unique<DrivenSource>(speaker == u"You" ? &you : &them);
        };
        services.steadyMs = [] { return setup->clock.monotonicMs(); };
        AssistantModel model(services);
        model.startListening();
        test::waitFor([&] { return you && them; });

        // A turn: 2 s of speech, then 0.6 s of quiet that ends the clip.
        constexpr qint64 turnMs = 2600;
        std::vector<float> turn(41600, 0.0f);
        for (size_t i = 0; i < 32000; ++i)
            turn[i] = 0.2f * float(std::sin(double(i) * 0.3));
        const int turns = int(2 * 3600 * 1000 / turnMs);
        double atMinute10 = 0;
        const Steady::time_point started = Steady::now();
        for (int i = 0; i < turns; ++i) {
            (i % 2 ? you : them)->play(turn);
            setup->clock.advance(turnMs);
            // A few clips in flight at most (the network keeps six connections), so the pipeline
            // keeps pace with the script.
            awaitLines(model, i + 1 - 5);
            if (setup->clock.monotonicMs() >= 10 * 60 * 1000 && atMinute10 == 0) atMinute10 = residentMB();
        }
        awaitLines(model, turns);
        const double atEnd = residentMB();
        const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
        const qsizetype lines = model.lines().size();
        model.stopListening();
        test::waitFor(
            [&] {
                return setup->sessions.sessions().size() > 0 && !model.isSummarizing() &&
                       !setup->sessions.isWriting();
            },
            10000);
        setup->sessions.reload();
        const MeetingSession saved = setup->sessions.sessions().value(0);
        state.counters["turns"] = turns;
        state.counters["lines"] = double(lines);
        state.counters["saved_lines"] = double(saved.lines.size());
        state.counters["file_kB"] = double(QFileInfo(setup->sessions.fileFor(saved.id)).size()) / 1024;
        state.counters["transcript_kB"] = double(saved.transcriptText().toUtf8().size()) / 1024;
        state.counters["rss_min10_MB"] = atMinute10;
        state.counters["rss_growth_MB"] = atEnd - atMinute10;
        state.counters["run_s"] = seconds;
    }
}

} // namespace

BENCHMARK(ResultApplied)->ArgName("lines")->Arg(100)->Arg(10000)->Iterations(5000);
BENCHMARK(Checkpoint)->ArgName("lines")->Arg(5000)->Iterations(200);
BENCHMARK(TwoHourMeeting)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv) {
    return bench::runWithSetup(argc, argv, setup);
}
