// Text recognition of a dense 1920x1080 screen of text: the pooled, banded recogniser against the
// `tesseract` command on the same picture, and the share of the command's words it finds.
#include "platform/TextRecognizer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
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

QStringList wordsOf(const QString &text) {
    return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// The share of `reference`'s words (counted with repeats) that `found` holds too.
double wordsFound(const QStringList &reference, const QStringList &found) {
    QHash<QString, int> have;
    for (const QString &w : found)
        ++have[w];
    int hits = 0;
    for (const QString &w : reference)
        if (have[w] > 0) {
            --have[w];
            ++hits;
        }
    return reference.isEmpty() ? 0 : double(hits) / reference.size();
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QImage page;
QString pagePath;
QStringList commandWords;
std::map<int, std::vector<double>> timesByThreads; // seconds
std::vector<double> commandTimes;

QString runCommand() {
    QProcess tesseract;
    // One thread: under load the library's own OpenMP team makes the command many times slower.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("OMP_THREAD_LIMIT", "1");
    tesseract.setProcessEnvironment(env);
    tesseract.start("tesseract", {pagePath, "stdout", "-l", "eng"});
    tesseract.waitForFinished(120000);
    return QString::fromUtf8(tesseract.readAllStandardOutput());
}

void TesseractCommand(benchmark::State &state) {
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QString text = runCommand();
        commandTimes.push_back(t.nsecsElapsed() / 1e9);
        benchmark::DoNotOptimize(text);
    }
    state.counters["words"] = double(commandWords.size());
    state.counters["cpu_s_per_pass"] = (cpuSeconds(RUSAGE_CHILDREN) - cpu) / double(state.iterations());
}

void PooledRecognizer(benchmark::State &state) {
    const int threads = int(state.range(0));
    TextRecognizer recognizer(threads);
    recognizer.warmUp();
    QStringList words;
    const double cpu = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const QList<RecognizedLine> lines = recognizer.recognize(page);
        timesByThreads[threads].push_back(t.nsecsElapsed() / 1e9);
        words.clear();
        for (const RecognizedLine &l : lines)
            words += wordsOf(l.text);
    }
    state.counters["words_found_pct"] = 100.0 * wordsFound(commandWords, words);
    state.counters["cpu_s_per_pass"] = (cpuSeconds(RUSAGE_SELF) - cpu) / double(state.iterations());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

BENCHMARK(TesseractCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(PooledRecognizer)->Arg(8)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    page = densePage();
    pagePath = dir.filePath("dense.png");
    page.save(pagePath);
    if (qEnvironmentVariableIsSet("PEVRIX_BENCH_KEEP_PAGE"))
        page.save(qEnvironmentVariable("PEVRIX_BENCH_KEEP_PAGE"));
    commandWords = wordsOf(runCommand());
    benchmark::RunSpecifiedBenchmarks();
    const double command = median(commandTimes);
    std::printf("\ntesseract command: median %.0f ms, %lld words\n", command * 1000,
                qlonglong(commandWords.size()));
    for (const auto &[threads, times] : timesByThreads) {
        const double m = median(times);
        std::printf("pooled recogniser, %d threads: median %.0f ms, %.1fx faster than the command\n", threads,
                    m * 1000, m > 0 ? command / m : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
