// Streams a 10,000-character answer into the Markdown view in 1,000 pieces and times every
// update of the view: parse, layout and paint. Then times one update at 10,000 and 40,000
// characters of prose without code blocks and of inputs built to make a parser search far ahead
// (the same few characters repeated), with the cost per character: it should not grow with length.
#include "SampleAnswer.h"
#include "viewkit/Markdown.h"
#include "viewkit/MarkdownView.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// Prose as answers write it, without code blocks: headings, bullets, bold, italics, code spans
// and links, in paragraphs of a few lines.
QString prose(qsizetype length) {
    const QStringList sentences = {
        QStringLiteral("The error comes from **main.cpp**, where `value` is moved while it is still const."),
        QStringLiteral("Check the *declaration* first; the compiler points at the call, not at the cause."),
        QStringLiteral(
            "See [the guide](https://example.org/guide) for the rules on moving from const objects."),
        QStringLiteral("A build with **-Wall** and _-Wextra_ would have warned about it much earlier."),
        QStringLiteral(
            "If the log still shows ~~the old warning~~ after that, paste it here and I'll look again."),
        QStringLiteral("In short: drop the `const`, rebuild, and run the tests again before you commit."),
        QStringLiteral("Mail <help@example.org> if the project's own build scripts hide the flags from you."),
    };
    QString text;
    for (int i = 0; text.size() < length; ++i) {
        if (i % 9 == 0) text += QStringLiteral("## Part %1\n").arg(i / 9 + 1);
        if (i % 4 == 3) text += QStringLiteral("- ");
        text += sentences[i % sentences.size()];
        text += i % 3 == 2 ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return text.left(length);
}

// One paragraph of `unit` repeated: a parser that searches ahead from each opener for its
// closer or a link's tail takes quadratic time on it.
QString repeated(const QString &unit, qsizetype length) {
    QString text;
    while (text.size() < length)
        text += unit;
    return text.left(length);
}

constexpr int width = 597;
constexpr int bodyHeight = 380; // the overlay body's largest height: taller answers scroll
constexpr int pieces = 1000;

// The view as the chat shows it: in a scrolling body kept at the bottom while the answer grows,
// in a window on the (offscreen) screen, painted by Qt into its backing store.
struct Body {
    QScrollArea area;
    pevrix::MarkdownView *view = new pevrix::MarkdownView(QString(), 12.6);

    Body() {
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidget(view);
        area.resize(width, bodyHeight);
        area.show();
        QApplication::processEvents();
    }

    // One update: parse, layout, scroll to the newest text and paint what changed.
    double update(const QString &text) {
        const auto start = std::chrono::steady_clock::now();
        view->setText(text);
        area.widget()->resize(width, view->heightForWidth(width));
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        area.repaint(); // paints now instead of at the next frame
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StreamAnswer(benchmark::State &state) {
    const QString text = pevrix::bench::sampleAnswer();
    const qsizetype step = text.size() / pieces;
    std::vector<double> all, full;
    for (auto _ : state) {
        Body body;
        for (int i = 1; i <= pieces; ++i) {
            const double ms = body.update(text.left(i * step));
            all.push_back(ms);
            if (i > pieces - 100) full.push_back(ms); // the last tenth: 9,000 to 10,000 characters
        }
    }
    state.counters["median_ms_last_100"] = median(full);
    state.counters["median_ms_all"] = median(all);
    state.counters["max_ms"] = *std::max_element(all.begin(), all.end());
}
BENCHMARK(BM_StreamAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

// One update at full length: the view holds 9,990 characters and the last piece arrives.
void BM_UpdateAtFullLength(benchmark::State &state) {
    const QString text = pevrix::bench::sampleAnswer();
    const QString before = text.left(text.size() - text.size() / pieces);
    Body body;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        body.update(before);
        state.ResumeTiming();
        times.push_back(body.update(text));
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(BM_UpdateAtFullLength)->Unit(benchmark::kMillisecond)->Iterations(300);

// Updates at the end of an answer of `text` as it streams: the view holds all but the last 1,000
// characters, which arrive in pieces of 10. Reported: the median and the slowest of those updates
// and the median per character of the answer.
void streamEnd(benchmark::State &state, const QString &text) {
    constexpr qsizetype tail = 1000, piece = 10;
    std::vector<double> times;
    for (auto _ : state) {
        Body body;
        body.update(text.left(text.size() - tail));
        for (qsizetype shown = text.size() - tail + piece; shown <= text.size(); shown += piece)
            times.push_back(body.update(text.left(shown)));
    }
    state.counters["median_ms"] = median(times);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["ns_per_char"] = median(times) * 1e6 / double(text.size());
}

// The parse alone: blocks, line rewrite and inline pass of the whole text.
void parse(benchmark::State &state, const QString &text) {
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qsizetype spans = 0;
        for (const pevrix::Markdown::Block &block : pevrix::Markdown::blocks(text))
            if (block.kind == pevrix::Markdown::Block::Prose)
                spans += pevrix::Markdown::inlineSpans(pevrix::Markdown::normalize(block.text)).size();
        benchmark::DoNotOptimize(spans);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_ms"] = median(times);
    state.counters["ns_per_char"] = median(times) * 1e6 / double(text.size());
}

void registerLengths() {
    struct Input {
        const char *name;
        std::function<QString(qsizetype)> make;
    };
    const auto unit = [](const char *u) {
        return [u](qsizetype length) { return repeated(QString::fromUtf8(u), length); };
    };
    const Input inputs[] = {
        {"Prose", prose},           {"OpenLinkTails", unit("[](")},  {"BalancedLinkTails", unit("[](a(b)")},
        {"StarRuns", unit("** ")},  {"Stars", unit("**x")},          {"Underscores", unit("x_ _x ")},
        {"Backticks", unit("`x")},  {"BacktickRuns", unit("``x` ")}, {"Brackets", unit("[")},
        {"Links", unit("[[x](y)")}, {"Angles", unit("<x")},
    };
    for (const Input &input : inputs) {
        for (const qsizetype length : {10000, 40000}) {
            const QString text = input.make(length);
            const std::string suffix = "/" + std::string(input.name) + "/" + std::to_string(length);
            benchmark::RegisterBenchmark(("BM_Stream" + suffix).c_str(),
                                         [text](benchmark::State &state) { streamEnd(state, text); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            benchmark::RegisterBenchmark(("BM_Parse" + suffix).c_str(),
                                         [text](benchmark::State &state) { parse(state, text); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(100);
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerLengths();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
