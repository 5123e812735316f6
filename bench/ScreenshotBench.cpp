// One screenshot of the whole screen, scaled to 2048 pixels on its longer side and JPEG-encoded,
// as the answer pipeline takes it. Run inside scripts/test-env; PEVRIX_TEST_SCREEN=3840x2160x24
// sizes the X server for the 4K figure.
#include "TempHome.h"
#include "WaitFor.h"
#include "capture/ScreenCapture.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/TextRecognizer.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>

using namespace pevrix;

namespace {

// A screen full of text, as another program would show it.
int showPage() {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    p.setFont(font);
    const QString text =
        QString("Screenshots are scaled to 2048 pixels and encoded as JPEG at quality 82. ").repeated(8);
    for (int y = 20; y < size.height(); y += 22)
        p.drawText(10, y, text);
    p.end();
    QLabel label;
    label.setPixmap(QPixmap::fromImage(page));
    label.showFullScreen();
    test::waitFor([&] { return label.windowHandle() && label.windowHandle()->isExposed(); }, 10000);
    std::printf("ready\n");
    std::fflush(stdout);
    return qApp->exec();
}

// The program's recognisers, loaded before the first screenshot.
TextRecognizer *recognizer = nullptr;

void capture(benchmark::State &state) {
    test::TempHome home; // "captureArea" at its default: the whole screen
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    qint64 bytes = 0;
    for (auto _ : state) {
        QFuture<ScreenshotResult> future =
            ScreenCapture::captureJPEGBase64(2048, AppSettings(prefs), *recognizer);
        test::waitFor([&] { return future.isFinished(); }, 60000);
        const ScreenshotResult result = future.result();
        if (!result.ok()) {
            state.SkipWithError(result.errorText().toStdString().c_str());
            break;
        }
        bytes = result.jpegBase64.size();
    }
    if (qEnvironmentVariableIsSet("PEVRIX_BENCH_KEEP_SHOT"))
        ScreenCapture::lastImage().save(qEnvironmentVariable("PEVRIX_BENCH_KEEP_SHOT"));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    state.SetLabel(QStringLiteral("screen %1x%2").arg(screen.width()).arg(screen.height()).toStdString());
    state.counters["base64_MB"] = double(bytes) / 1e6;
}

void Screenshot2048(benchmark::State &state) {
    capture(state);
}

// The same with a window of ours on screen: it is hidden, the others get time to repaint, and it
// comes back.
void Screenshot2048WithOwnWindowShown(benchmark::State &state) {
    QLabel overlay("overlay");
    overlay.setGeometry(100, 100, 400, 300);
    overlay.show();
    test::waitFor([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }, 10000);
    capture(state);
}

} // namespace

BENCHMARK(Screenshot2048)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->Iterations(1)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);
BENCHMARK(Screenshot2048WithOwnWindowShown)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->Iterations(1)
    ->UseRealTime()
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--show-page") == 0) return showPage();
    benchmark::Initialize(&argc, argv);
    QProcess page;
    page.start(QCoreApplication::applicationFilePath(), {"--show-page"});
    test::waitFor([&] { return page.waitForReadyRead(100); }, 20000);
    // The first screenshot starts loading the text recognisers; measure the steady state.
    TextRecognizer loaded;
    loaded.warmUp();
    recognizer = &loaded;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    page.kill();
    page.waitForFinished(5000);
    return 0;
}
