// The program as the journeys meet it: started as `make run` starts it (scripts/run-dev, a private
// profile, the development service recording what it receives) and driven only from outside.
//   HotKeyToChatRequest  the ask hot key pressed (xdotool) to the chat request received by the
//                        service, over a 1920×1080 screen of text, the recognisers warm: the
//                        screen unchanged between asks, and one window's text changed;
//   PieceToScreen        the first streamed piece let go by the service to its text on screen
//                        (the panel grabbed until the piece's pixels show);
//   MeetingMemory        resident memory through a meeting of speech played without pause into the
//                        microphone and the speakers, sampled each minute
//                        (PEVRIX_BENCH_MEETING_MINUTES, default 10).
// Run inside scripts/test-env.
#include "HotKeyNames.h"
#include "WaitFor.h"
#include "platform/Ewmh.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <memory>
#include <numeric>
#include <vector>

using namespace pevrix;

namespace {

QString built(const QString &relative) {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../" + relative);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The program started through scripts/run-dev; SIGTERM ends it.
class App {
public:
    App() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("BUILD", built(""));
        env.insert("PEVRIX_DEV_RECORD", record());
        m_run.setProcessEnvironment(env);
        m_run.setProcessChannelMode(QProcess::MergedChannels);
        m_run.start(QStringLiteral(PEVRIX_SOURCE_DIR) + "/scripts/run-dev", {m_dir.path() + "/profile"});
        QString out;
        test::waitFor(
            [&] {
                out += QString::fromUtf8(m_run.readAll());
                const qsizetype at = out.indexOf("against ");
                if (at >= 0) m_base = out.mid(at + 8).section(' ', 0, 0);
                return !m_base.isEmpty() || m_run.state() == QProcess::NotRunning;
            },
            15000);
        test::waitFor([&] { return panel().width() > 0; }, 20000);
    }
    ~App() {
        if (const qint64 p = pid()) ::kill(pid_t(p), SIGTERM);
        m_run.waitForFinished(15000);
    }
    bool ready() const { return !m_base.isEmpty() && pid() > 0; }

    qint64 pid() const {
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QByteArray stat = readFile("/proc/" + entry + "/stat");
            const qsizetype close = stat.lastIndexOf(')');
            if (close < 0 || !stat.contains("(pevrix)")) continue;
            if (stat.mid(close + 2).split(' ').value(1).toLongLong() == m_run.processId())
                return entry.toLongLong();
        }
        return 0;
    }
    QRect panel() const {
        const qint64 p = pid();
        for (Ewmh::WindowId w : Ewmh::clientStacking())
            if (Ewmh::processOf(w) == p && Ewmh::isViewable(w))
                if (const auto r = Ewmh::clientGeometry(w); r && r->width() == 621) return *r;
        return {};
    }
    QString record() const { return m_dir.path() + "/requests.jsonl"; }
    // Answers (not second opinions) the service received, with the time it had each whole.
    std::vector<qint64> answers() const {
        std::vector<qint64> times;
        for (const QByteArray &line : readFile(record()).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value("path") == "/api/v1/ai/chat" && !o.contains("kind"))
                times.push_back(
                    QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch());
        }
        return times;
    }
    int transcriptions() const { return int(readFile(record()).count("/api/v1/ai/transcribe")); }
    bool hotKey(HotKeyAction action) const {
        const QString name =
            test::xdotoolKeyName(m_dir.path() + "/profile/config/Pevrix/preferences.json", action);
        return !name.isEmpty() && run("xdotool", {"key", "--clearmodifiers", name});
    }
    bool nextAnswer(const QString &mode) const {
        return run("curl", {"-sf", "-X", "POST", "-H", "Content-Type: application/json", "-d",
                            QStringLiteral("{\"mode\":\"%1\"}").arg(mode), m_base + "dev/next-answer"});
    }
    // Lets a held answer go; returns once the request has left (the start of the measurement).
    bool release(QTcpSocket &socket) const {
        const QUrl url(m_base);
        socket.connectToHost(url.host(), quint16(url.port()));
        if (!socket.waitForConnected(2000)) return false;
        socket.write("POST /dev/release HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: "
                     "close\r\n\r\n");
        return socket.waitForBytesWritten(2000);
    }
    double residentMB() const {
        for (const QByteArray &line : readFile(QStringLiteral("/proc/%1/status").arg(pid())).split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        return 0;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_run;
    QString m_base;
};

// A window of another program showing lines of text; the whole screen by default.
class ScreenOfText {
public:
    explicit ScreenOfText(
        const QString &line =
            QStringLiteral("Line %1 of the quarterly review: revenue, costs, hiring and the open questions"),
        int count = 30, QRect frame = {0, 0, 1920, 1080}) {
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << line.arg(i);
        m_process.start(built("tests/capture/pevrix_capture_helper"),
                        {QString::number(frame.x()), QString::number(frame.y()),
                         QString::number(frame.width()), QString::number(frame.height()), lines.join('|'),
                         "26"});
        QByteArray out;
        test::waitFor([&] { return (out += m_process.readAllStandardOutput()).contains('\n'); }, 15000);
    }
    ~ScreenOfText() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// Bright pixels where the answer's first line shows (clear of the thinking dots on the left and
// the question on the right).
int answerInk(const QRect &panel) {
    if (panel.isEmpty()) return 0;
    const QRect area(panel.x() + 150, panel.y() + 60, 300, std::max(0, panel.height() - 110));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    int bright = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(row[x]) > 180) ++bright;
    }
    return bright;
}

// Arg 0: the same screen at every ask; arg 1: one window's text changed before each ask.
void HotKeyToChatRequest(benchmark::State &state) {
    const bool changed = state.range(0) == 1;
    for (auto _ : state) {
        ScreenOfText text;
        App app;
        if (!app.ready()) return state.SkipWithError("the program did not start");
        QTest::qWait(500);
        std::vector<double> times;
        for (int i = 0; i < 8; ++i) {
            std::unique_ptr<ScreenOfText> window;
            if (changed) {
                window = std::make_unique<ScreenOfText>(
                    QStringLiteral("Note %1 of ask ") + QString::number(i) + " about the budget and the plan",
                    6, QRect(300, 240, 900, 300));
                QTest::qWait(300);
            }
            app.hotKey(HotKeyAction::newChat);
            const size_t before = app.answers().size();
            const qint64 pressed = QDateTime::currentMSecsSinceEpoch();
            app.hotKey(HotKeyAction::ask);
            if (!test::waitFor([&] { return app.answers().size() > before; }, 15000))
                return state.SkipWithError("no chat request");
            if (i > 0) times.push_back(double(app.answers().back() - pressed)); // the first warms up
            QTest::qWait(2500);                                                 // the answer streams
        }
        state.SetIterationTime(median(times) / 1000);
        state.counters["median_ms"] = median(times);
        state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    }
}
BENCHMARK(HotKeyToChatRequest)
    ->ArgName("one_window_changed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

void PieceToScreen(benchmark::State &state) {
    for (auto _ : state) {
        App app;
        if (!app.ready()) return state.SkipWithError("the program did not start");
        std::vector<double> times;
        for (int i = 0; i < 8; ++i) {
            app.hotKey(HotKeyAction::newChat);
            const size_t before = app.answers().size();
            app.nextAnswer("held");
            app.hotKey(HotKeyAction::ask);
            if (!test::waitFor([&] { return app.answers().size() > before; }, 15000))
                return state.SkipWithError("no chat request");
            QTest::qWait(400); // the panel settles on its waiting turn
            const QRect panel = app.panel();
            const int quiet = answerInk(panel);
            QTcpSocket socket;
            QElapsedTimer clock;
            clock.start();
            if (!app.release(socket)) return state.SkipWithError("the service did not take the release");
            // Poll the screen without yielding to our own event loop: only the program draws.
            while (answerInk(panel) < quiet + 200 && clock.elapsed() < 5000) {
            }
            if (clock.elapsed() >= 5000) return state.SkipWithError("the piece never showed");
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            QTest::qWait(2500);
        }
        state.SetIterationTime(median(times) / 1000);
        state.counters["median_ms"] = median(times);
        state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    }
}
BENCHMARK(PieceToScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void MeetingMemory(benchmark::State &state) {
    const int minutes = qEnvironmentVariableIntValue("PEVRIX_BENCH_MEETING_MINUTES") > 0
                            ? qEnvironmentVariableIntValue("PEVRIX_BENCH_MEETING_MINUTES")
                            : 10;
    for (auto _ : state) {
        QTemporaryDir sounds;
        const QStringList sentences{
            "Let us go through the roadmap for the next quarter and agree on the priorities.",
            "The support queue doubled last month, mostly questions about the new billing page.",
            "I think we should move the launch by a week so the documentation can catch up.",
            "Can you share the numbers from the survey before the end of the day?"};
        for (int i = 0; i < sentences.size(); ++i)
            run("espeak-ng", {"-w", sounds.filePath(QString::number(i) + ".wav"), sentences[i]});
        App app;
        if (!app.ready()) return state.SkipWithError("the program did not start");
        app.hotKey(HotKeyAction::listen);
        QElapsedTimer clock;
        clock.start();
        std::vector<double> rss; // one per minute
        int turn = 0;
        while (clock.elapsed() < qint64(minutes) * 60'000) {
            // One side speaks, then the other, without a pause between them.
            QProcess play;
            play.start("paplay", {"-d", turn % 2 ? "spk" : "micfeed",
                                  sounds.filePath(QString::number(turn % sentences.size()) + ".wav")});
            test::waitFor([&] { return play.state() == QProcess::NotRunning; }, 30000);
            ++turn;
            if (clock.elapsed() >= qint64(rss.size() + 1) * 60'000) rss.push_back(app.residentMB());
        }
        state.counters["RSS_MB_end"] = app.residentMB();
        state.counters["lines_sent"] = app.transcriptions();
        // Least-squares slope of the per-minute samples after the first minute.
        double slope = 0;
        if (rss.size() >= 3) {
            const std::vector<double> y(rss.begin() + 1, rss.end());
            const double n = double(y.size()), mx = (n - 1) / 2;
            const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
            double num = 0, den = 0;
            for (size_t i = 0; i < y.size(); ++i) {
                num += (double(i) - mx) * (y[i] - my);
                den += (double(i) - mx) * (double(i) - mx);
            }
            slope = num / den;
        }
        state.counters["growth_MB_per_min"] = slope;
        if (!rss.empty()) state.counters["RSS_MB_minute1"] = rss.front();
        state.counters["minutes"] = minutes;
    }
}
BENCHMARK(MeetingMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
