// The overlay view from a change of the model to the painted frame, offscreen, with the model's
// state written the way its pipeline writes it:
// - a chat of 20 answered turns during a live session of 5,000 lines gaining one line per 10
//   pieces, while a 10,000-character answer streams in 1,000 pieces (the median and the 99th
//   percentile over the last 100 pieces);
// - the transcript screen with 10,000 lines: one new line inserted, scrolled to and painted; one
//   wheel step painted; and the memory the lines take.
#include "../tests/assistant/AssistantModelPeer.h"
#include "FakeClock.h"
#include "NoScreen.h"
#include "OverlayDesktop.h"
#include "SampleAnswer.h"
#include "TempHome.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "capture/CalendarService.h"
#include "capture/ScreenCapture.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "overlay/TranscriptView.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "service/PevrixAPI.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"
#include "viewkit/Instant.h"

#include <QApplication>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <vector>

using namespace pevrix;
using Clock = std::chrono::steady_clock;

namespace {

// A line of about 200 characters.
TranscriptLine makeLine(int n) {
    QString text =
        QStringLiteral("Line %1: we went through the quarterly numbers and the plan for the launch, "
                       "and agreed that the next review happens after the pilot customers have "
                       "tried the new onboarding flow.")
            .arg(n);
    // Even numbers are "You" and odd ones "Them". The time grows by a second per number, so a
    // higher number is always a later line.
    return {QUuid::createUuid(), n % 2 ? QStringLiteral("Them") : QStringLiteral("You"), text,
            QDateTime(QDate(2026, 3, 14), QTime(9, 0)).addSecs(n), std::nullopt};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
// The index is p times the count, held to the last element so that p = 1 stays in range. With 100
// values and p = 0.99 it is 99, the slowest of them.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// The second field of statm is the resident set in pages, counted here as 4,096 bytes each: 256
// pages give 1 MB. Returns 0 if the file cannot be opened.
double residentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * 4096 / (1024.0 * 1024.0);
}

// The model and the view, hosted as the panel hosts them: 621 wide, resized to each height.
struct Overlay {
    // The order of the members matters: each is built from ones above it, and destruction runs the
    // other way. The home precedes the paths read from the environment, and the view comes last so
    // that it goes before the model, layout and services it was given.
    test::TempHome home;
    Paths paths = Paths::fromEnvironment();
    PreferencesStore prefs{paths.preferencesFile()};
    PevrixAPI api{prefs};
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    test::FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)};
    bench::NoScreen screen;
    CalendarFiles files{paths};
    Notifier notifier{clock};
    CalendarService calendar{files, notifier, clock, opener(), prefs};
    OverlayLayout layout;
    test::OverlayDesktop desktop{prefs};
    AssistantModel model{AssistantModel::Services{prefs, sessions, modes, clock, screen, api}};
    std::unique_ptr<OverlayView> view;

    static UrlOpener &opener() { return UrlOpener::system(); }

    // Must run before anything uses the view, which is null until then. Separate from construction
    // so that a benchmark can fill the model first and the view starts on that state.
    void show() {
        view = std::make_unique<OverlayView>(
            model, layout, sessions, calendar, desktop.pieces(), [this](qreal h) {
                // The resize is queued, so it does not run inside the layout that reports the
                // height. With the view as context, a call still waiting is dropped when the view
                // is destroyed. Rounding up keeps a fractional last pixel row: 93.2 becomes 94.
                QMetaObject::invokeMethod(
                    view.get(), [this, h] { view->resize(OverlayView::width, int(std::ceil(h))); },
                    Qt::QueuedConnection);
            });
        view->resize(OverlayView::width, 94);
        view->show();
        settle();
    }
    // Everything posted runs: the sync, the layout, the height report and the paint.
    static void settle() {
        // One round is not enough, because handling an event can post the next: a sync leads to a
        // layout, that to a height report, and the queued resize to another paint.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    static double since(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

// The benchmark's own time includes building the chat and the window; the figures per piece are in
// the counters.
void BM_StreamIntoChat(benchmark::State &state) {
    const QString text = pevrix::bench::sampleAnswer();
    constexpr int pieces = 1000;
    const qsizetype step = text.size() / pieces;
    std::vector<double> last100, all;
    for (auto _ : state) {
        Overlay o;
        QList<Turn> turns;
        for (int i = 0; i < 20; ++i)
            turns.append(
                {QUuid::createUuid(), QStringLiteral("Question %1?").arg(i), text.left(600), std::nullopt});
        // A copy stays here because its id tells applyPiece() which turn to extend. The answer
        // starts empty and grows by 10 characters per piece.
        const Turn streaming{QUuid::createUuid(), QStringLiteral("And now?"), QString(), std::nullopt};
        turns.append(streaming);
        QList<TranscriptLine> lines;
        for (int i = 0; i < 5000; ++i)
            lines.append(makeLine(i));
        o.model.setDemoState({true, 600, lines, turns, OverlayScreen::chat()});
        AssistantModelPeer::setBusy(o.model, true);
        // Shown and settled before the loop, so the first layout of the 20 turns is not charged to
        // the first piece.
        o.show();
        int lineNo = 5000;
        for (int i = 0; i < pieces; ++i) {
            const auto start = Clock::now();
            AssistantModelPeer::applyPiece(o.model, streaming.id, text.mid(i * step, step));
            // Falls on pieces 9, 19, 29 and so on, so ten of the last 100 updates also carry a new
            // line. The timing covers both changes and the frame they lead to.
            if (i % 10 == 9) AssistantModelPeer::appendLine(o.model, makeLine(lineNo++));
            Overlay::settle();
            const double ms = Overlay::since(start);
            all.push_back(ms);
            if (i >= pieces - 100) last100.push_back(ms);
        }
    }
    state.counters["median_ms_last_100"] = median(last100);
    state.counters["p99_ms_last_100"] = percentile(last100, 0.99);
    state.counters["median_ms_all"] = median(all);
}
BENCHMARK(BM_StreamIntoChat)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TranscriptScreen(benchmark::State &state) {
    std::vector<double> inserts, wheels, syncs;
    double linesMB = 0;
    for (auto _ : state) {
        Overlay o;
        QList<TranscriptLine> lines;
        for (int i = 0; i < 10000; ++i)
            lines.append(makeLine(i));
        // The screen is first shown without lines, so the memory of the window itself is part of
        // the baseline.
        o.model.setDemoState({true, 600, {}, {}, OverlayScreen::transcript()});
        o.show();
        // The list above is already filled here, so its own strings count in the baseline; the
        // difference is what the model and the view add to it.
        const double before = residentMB();
        o.model.setDemoState({true, 600, lines, {}, OverlayScreen::transcript()});
        Overlay::settle();
        linesMB = residentMB() - before;
        int lineNo = 10000;
        for (int i = 0; i < 200; ++i) {
            // Made before the clock starts, so that formatting the text and creating the id are
            // not timed.
            const TranscriptLine next = makeLine(lineNo++);
            const auto start = Clock::now();
            AssistantModelPeer::appendLine(o.model, next);
            // Delivers only queued calls, which gives the time of the sync without later layout
            // and paint events. The insert time below runs from the same start and includes it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            const double synced = Overlay::since(start);
            Overlay::settle();
            inserts.push_back(Overlay::since(start));
            syncs.push_back(synced);
        }
        QWidget *viewport = o.view->body()->viewport();
        const QPointF at(300, 100);
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            // An angle of 120 is one notch of a wheel, and a positive one scrolls up, towards
            // older lines. The event needs the position both in the viewport and on the screen.
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            Overlay::settle();
            wheels.push_back(Overlay::since(start));
        }
    }
    state.counters["insert_median_ms"] = median(inserts);
    state.counters["insert_sync_median_ms"] = median(syncs);
    state.counters["wheel_median_ms"] = median(wheels);
    state.counters["wheel_max_ms"] = *std::max_element(wheels.begin(), wheels.end());
    state.counters["lines_MB"] = linesMB;
}
BENCHMARK(BM_TranscriptScreen)->Unit(benchmark::kMillisecond)->Iterations(1);

// The transcript text alone: a line inserted at the end, then its height and its place measured.
void BM_TranscriptTextInsert(benchmark::State &state) {
    TranscriptText text;
    QList<TranscriptLine> lines;
    for (int i = 0; i < 10000; ++i)
        lines.append(makeLine(i));
    text.setLines(lines);
    // Measured once before the loop, so the first layout of all 10,000 lines does not land in the
    // first sample. The loop asks for the same width, so a changed width adds no work.
    text.heightForWidth(585);
    std::vector<double> inserts, heights;
    int n = 10000;
    for (auto _ : state) {
        // Numbers go on from 10,000, so each line is later than all before it and belongs at the
        // end. The text keeps growing, to 10,050 lines after 50 iterations.
        const TranscriptLine line = makeLine(n++);
        auto start = Clock::now();
        text.insertLine(line);
        inserts.push_back(Overlay::since(start));
        start = Clock::now();
        benchmark::DoNotOptimize(text.heightForWidth(585));
        heights.push_back(Overlay::since(start));
    }
    state.counters["insert_median_ms"] = median(inserts);
    state.counters["height_median_ms"] = median(heights);
}
BENCHMARK(BM_TranscriptTextInsert)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv) {
    // Has to come before QApplication, which picks its platform when constructed. A platform
    // already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize() has removed the flags it knows, so whatever is left is a mistyped one, and the
    // run stops before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
