// Text recognition of the screen corpus of the tests (terminal, document, dialog, desktops, small
// windows, texture without text, text over a gradient, chat bubbles, overlapping windows, and the
// kept pictures of X programs' screens) and of a dense 1920x1080 page of text: the pooled recogniser, warm
// and cold, against the `tesseract` command on the same pictures, the share of the words on screen each holds
// and of the command's words the recogniser holds, and the memory the recognisers take and give back when
// idle. The load average is printed with the figures: they depend on it.
#include "../tests/capture/ScreenCorpus.h"
#include "../tests/capture/TextWords.h"
#include "../tests/capture/corpus/DrawnScreens.h"
#include "../tests/capture/corpus/KeptPictures.h"
#include "platform/TextRecognizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <sys/resource.h>

using namespace pevrix;

namespace {

const char *const kWords[] = {
    "the",      "screen",  "answer",   "question", "meeting",  "window",   "number",   "people",  "system",
    "program",  "market",  "report",   "quickly",  "between",  "because",  "through",  "should",  "every",
    "during",   "without", "another",  "company",  "problem",  "service",  "general",  "example", "result",
    "picture",  "reading", "morning",  "evening",  "simple",   "language", "history",  "summary", "notes",
    "decision", "action",  "open",     "closed",   "project",  "budget",   "quarter",  "growth",  "revenue",
    "customer", "feature", "release",  "version",  "update",   "settings", "account",  "device",  "model",
    "review",   "design",  "layout",   "button",   "message",  "request",  "response", "server",  "client",
    "network",  "storage", "memory",   "process",  "thread",   "queue",    "timer",    "event",   "record",
    "table",    "column",  "value",    "string",   "integer",  "pointer",  "function", "method",  "class",
    "object",   "library", "folder",   "file",     "document", "chapter",  "section",  "figure",  "graph",
    "control",  "manager", "engineer", "teacher",  "student",  "library",  "weather",  "travel",  "garden",
    "kitchen",  "window",  "yellow",   "purple",   "orange",   "silver",   "golden",   "winter",  "summer",
    "monday",   "friday",  "twelve",   "seventy",  "hundred",  "million",  "percent",  "minute",  "second",
    "and",      "for",     "with",     "from",     "into",     "over",     "under",    "after",   "before"};

// A dense page: a heading and paragraphs of words in a 15-pixel sans font, black on white.
QImage densePage() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(3780); // 96 dpi, written into the PNG for the command too
    image.setDotsPerMeterY(3780);
    QPainter p(&image);
    p.setPen(Qt::black);
    QRandomGenerator random(7);
    const int count = int(std::size(kWords));
    QFont heading("DejaVu Sans");
    heading.setPixelSize(22);
    heading.setBold(true);
    p.setFont(heading);
    p.drawText(24, 40, "Quarterly review notes and open questions");
    QFont body("DejaVu Sans");
    body.setPixelSize(15);
    p.setFont(body);
    const QFontMetrics metrics(body);
    int y = 76;
    int lineInParagraph = 0;
    while (y < 1080 - 12) {
        QString line;
        while (true) {
            const QString word = QString::fromLatin1(kWords[random.bounded(count)]);
            const QString next = line.isEmpty() ? word : line + ' ' + word;
            if (metrics.horizontalAdvance(next) > 1920 - 48) break;
            line = next;
        }
        p.drawText(24, y, line);
        y += 20;
        if (++lineInParagraph == 9) {
            lineInParagraph = 0;
            y += 14;
        }
    }
    return image;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Screen {
    QString name;
    QImage image;
    QStringList truth; // the text it was drawn from, in pieces read in line order
    QString path;
    QString commandText;
    std::vector<double> commandTimes;               // seconds
    std::map<int, std::vector<double>> pooledTimes; // by recognisers
    std::map<int, std::vector<double>> againTimes;  // read again unchanged, by recognisers
    std::map<int, double> held;                     // share of the command's words, by recognisers
    std::map<int, double> onScreen;                 // share of the words on screen, by recognisers
    std::map<int, int> lines;                       // lines read, by recognisers
    double commandOnScreen = 0;                     // the command's share of them
};

// The share of the words on screen (the text it was drawn from) a reading holds in line order.
double shareOnScreen(const QStringList &truth, const QString &reading) {
    int held = 0, total = 0;
    for (const QString &piece : truth) {
        total += int(test::wordsOf(piece).size());
        held += test::wordsHeld(piece, reading);
    }
    return total > 0 ? double(held) / total : 0;
}
std::vector<Screen> screens;

QString runCommand(const QString &path) {
    QProcess tesseract;
    // One thread: under load the library's own OpenMP team makes the command many times slower.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    tesseract.setProcessEnvironment(env);
    tesseract.start("tesseract", {path, "stdout", "-l", "eng"});
    tesseract.waitForFinished(120000);
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

void TesseractCommand(benchmark::State &state, Screen *screen) {
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString text = runCommand(screen->path);
        screen->commandTimes.push_back(t.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(text);
    }
    state.counters["words"] = double(test::wordsOf(screen->commandText).size());
    state.counters["cpu_s_per_pass"] = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / double(state.iterations());
}

// Each pass is a first reading: a recogniser kept nothing of the screen yet (loaded beforehand);
// then the same screen is read again unchanged.
void PooledRecognizer(benchmark::State &state, Screen *screen) {
    const int threads = int(state.range(0));
    QList<RecognizedLine> lines;
    double cpu = 0;
    for (auto _ : state) {
        TextRecognizer recognizer(threads);
        recognizer.warmUp();
        const double start = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        lines = recognizer.recognize(screen->image);
        screen->pooledTimes[threads].push_back(t.nsecsElapsed() / 1e9);
        cpu += cpuSeconds(RUSAGE_SELF) - start;
        t.restart();
        benchmark::DoNotOptimize(recognizer.recognize(screen->image));
        screen->againTimes[threads].push_back(t.nsecsElapsed() / 1e9);
    }
    // The command writes the lines block by block, as the recogniser gives them.
    QStringList texts;
    for (const RecognizedLine &l : lines)
        texts.append(l.text);
    const QString text = texts.join('\n');
    const double words = double(test::wordsOf(screen->commandText).size());
    screen->held[threads] = words > 0 ? test::wordsHeld(screen->commandText, text) / words : 0;
    screen->onScreen[threads] = shareOnScreen(screen->truth, test::readingOrder(lines, screen->image.size()));
    screen->lines[threads] = int(lines.size());
    state.counters["lines"] = double(lines.size());
    state.counters["words_held_pct"] = 100.0 * screen->held[threads];
    state.counters["on_screen_pct"] = 100.0 * screen->onScreen[threads];
    state.counters["cpu_s_per_pass"] = cpu / double(state.iterations());
}

// The first recognition of a fresh recogniser: loading the models and reading one screen.
std::vector<double> coldTimes;
void ColdFirstRecognition(benchmark::State &state, Screen *screen) {
    for (auto _ : state) {
        TextRecognizer recognizer(8);
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(recognizer.recognize(screen->image));
        coldTimes.push_back(t.nsecsElapsed() / 1e9);
    }
}

double residentMB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    QStringList failures;
    const QList<test::CorpusScreen> corpus =
        test::screenCorpus() + test::drawnScreens() + test::keptPictures(&failures);
    for (const QString &f : failures)
        std::fprintf(stderr, "not read: %s\n", qPrintable(f));
    for (const test::CorpusScreen &s : corpus)
        screens.push_back({s.name, s.image, s.truth, {}, {}, {}, {}, {}, {}, {}, {}});
    screens.push_back({"dense-page-1920", densePage(), {}, {}, {}, {}, {}, {}, {}, {}, {}});
    for (Screen &screen : screens) {
        screen.path = dir.filePath(screen.name + ".png");
        screen.image.save(screen.path);
        screen.commandText = runCommand(screen.path);
        screen.commandOnScreen = shareOnScreen(screen.truth, screen.commandText);
    }
    if (qEnvironmentVariableIsSet("PEVRIX_BENCH_KEEP_PAGE"))
        screens.back().image.save(qEnvironmentVariable("PEVRIX_BENCH_KEEP_PAGE"));
    for (Screen &screen : screens) {
        const std::string name = screen.name.toStdString();
        benchmark::RegisterBenchmark(("TesseractCommand/" + name).c_str(), TesseractCommand, &screen)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("PooledRecognizer/" + name).c_str(), PooledRecognizer, &screen)
            ->Arg(8)
            ->Arg(2)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("ColdFirstRecognition/terminal-dark-16", ColdFirstRecognition,
                                 &screens.front())
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseRealTime();
    // Memory first, while nothing else was loaded: eight recognisers, then freed after a short
    // idle time.
    double memory[3] = {residentMB(), 0, 0};
    {
        TextRecognizer idle(8, "eng", std::chrono::milliseconds(300));
        idle.recognize(screens.front().image);
        memory[1] = residentMB();
        QElapsedTimer t;
        t.start();
        while (idle.loaded() && t.elapsed() < 10000)
            QThread::msleep(20);
        memory[2] = residentMB();
    }
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n%-46s %10s %12s %8s %12s %8s %12s %10s %10s %8s\n", "screen", "command", "pooled 8",
                "speedup", "pooled 2", "held 8", "again 8", "screen 8", "screen cmd", "lines 8");
    double command = 0, pooled8 = 0, pooled2 = 0;
    for (const Screen &s : screens) {
        const double c = median(s.commandTimes),
                     p8 = median(s.pooledTimes.count(8) ? s.pooledTimes.at(8) : std::vector<double>{}),
                     p2 = median(s.pooledTimes.count(2) ? s.pooledTimes.at(2) : std::vector<double>{});
        command += c;
        pooled8 += p8;
        pooled2 += p2;
        const double a8 = median(s.againTimes.count(8) ? s.againTimes.at(8) : std::vector<double>{});
        std::printf("%-46s %8.0f ms %9.0f ms %7.1fx %9.0f ms %7.1f%% %9.1f ms %9.1f%% %9.1f%% %8d\n",
                    s.name.toStdString().c_str(), c * 1000, p8 * 1000, p8 > 0 ? c / p8 : 0.0, p2 * 1000,
                    100 * (s.held.count(8) ? s.held.at(8) : 0.0), a8 * 1000,
                    100 * (s.onScreen.count(8) ? s.onScreen.at(8) : 0.0), 100 * s.commandOnScreen,
                    s.lines.count(8) ? s.lines.at(8) : 0);
    }
    std::printf("%-46s %8.0f ms %9.0f ms %7.1fx %9.0f ms\n", "all screens", command * 1000, pooled8 * 1000,
                pooled8 > 0 ? command / pooled8 : 0.0, pooled2 * 1000);
    if (!coldTimes.empty())
        std::printf("cold first recognition (8 recognisers loaded, terminal-dark-16): median %.0f ms\n",
                    median(coldTimes) * 1000);
    std::printf("recognisers of one process: %.0f MB resident before loading, %.0f MB with eight loaded, "
                "%.0f MB after their idle release\n",
                memory[0], memory[1], memory[2]);
    QFile load("/proc/loadavg");
    if (load.open(QIODevice::ReadOnly))
        std::printf("load average at the end: %s", load.readAll().constData());
    benchmark::Shutdown();
    return 0;
}
