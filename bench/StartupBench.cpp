// Start-up as the user meets it: the program started in a private profile signed in and set up
// (as `make run` makes it) against the development service, timed from the process start to its
// panel viewable on the X server (found by _NET_WM_PID); and its resident memory after 10 s idle.
// Run inside scripts/test-env.
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/Ewmh.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>

using namespace pevrix;

namespace {

QString built(const QString &relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" + relative);
}

bool panelViewable(qint64 pid) {
    for (Ewmh::WindowId w : Ewmh::clientStacking())
        if (Ewmh::processOf(w) == pid && Ewmh::isViewable(w) &&
            Ewmh::clientGeometry(w).value_or(QRect()).width() == 621)
            return true;
    return false;
}

// One run of the program; ends it with SIGTERM.
class Pevrix {
public:
    Pevrix() { m_process.start(built("src/shell/pevrix"), {}); }
    ~Pevrix() {
        if (m_process.state() == QProcess::NotRunning) return;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        m_process.waitForFinished(15000);
    }
    qint64 pid() const { return m_process.processId(); }
    bool waitForPanel() {
        return test::waitFor([&] { return panelViewable(pid()); }, 20000);
    }
    // VmRSS in MB.
    double residentMB() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        return 0;
    }

private:
    QProcess m_process;
};

void StartToPanel(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<double> times;
        for (int i = 0; i < 9; ++i) {
            QElapsedTimer clock;
            clock.start();
            Pevrix run;
            if (!run.waitForPanel()) {
                state.SkipWithError("the panel did not show");
                return;
            }
            times.push_back(double(clock.nsecsElapsed()) / 1e9);
        }
        std::sort(times.begin(), times.end());
        state.SetIterationTime(times[times.size() / 2]);
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
        state.counters["max_ms"] = times.back() * 1000;
    }
}
BENCHMARK(StartToPanel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void ResidentAfterIdle(benchmark::State &state) {
    for (auto _ : state) {
        Pevrix run;
        if (!run.waitForPanel()) {
            state.SkipWithError("the panel did not show");
            return;
        }
        QTest::qWait(10'000); // the idle time is what is measured here
        state.counters["RSS_MB"] = run.residentMB();
    }
}
BENCHMARK(ResidentAfterIdle)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    test::TempHome home;
    QProcess service;
    service.start(built("tests/support/pevrix-dev-service"), {"--port", "0"});
    QByteArray first;
    test::waitFor([&] {
        first += service.readAllStandardOutput();
        return first.contains('\n');
    });
    const QString base = QString::fromUtf8(first.split('\n').first()).section(' ', 2, 2);
    // Signed in and set up, as make run leaves its profile.
    home.writeFile("config/Pevrix/preferences.json",
                   QJsonDocument(QJsonObject{{"apiBase", base}, {"onboarded", true}}).toJson());
    home.writeFile("data/Pevrix/session.json",
                   R"({"token":"dev-token","email":"dev@example.com","name":"Dev User"})");
    {
        Pevrix warm; // moves the token into the keyring and warms the file caches
        warm.waitForPanel();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    service.kill();
    service.waitForFinished(5000);
    return 0;
}
