// Streams a 10,000-character answer into the Markdown view in 1,000 pieces and times every
// update of the view: parse, layout and paint.
#include "overlay/MarkdownView.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace {

QString answer() {
    const QString section = QStringLiteral(
        "## Step %1\n"
        "Here is what the screen shows: a **build error** in *main.cpp*, caused by `std::move` on a "
        "const value. See [the guide](https://example.org/guide) for details.\n"
        "- Check the declaration of `value` and drop the `const`.\n"
        "- Rebuild with **-Wall** so the compiler warns earlier.\n"
        "  - Nested point with _emphasis_ and ~~old advice~~.\n"
        "```cpp\n"
        "int main() {\n"
        "    auto value = makeValue();\n"
        "    consume(std::move(value)); // moved, not copied\n"
        "    return 0;\n"
        "}\n"
        "```\n"
        "That should fix it; if not, paste the full log and I will look again.\n\n");
    QString text;
    for (int i = 1; text.size() < 10000; ++i)
        text += section.arg(i);
    return text.left(10000);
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
    const QString text = answer();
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
    const QString text = answer();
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

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
