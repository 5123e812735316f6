// The assistant engine's share of an answer's time on the GUI thread.
//   AskToRequest: from ask() until the fake service (on its own thread) has read the whole chat
//   request, with the largest prompt an answer can carry (a 40,000-character mode block, 10,000
//   transcript lines, four earlier exchanges of 4,000 characters), the screen answering at once,
//   without and with a 2048-pixel JPEG; wall time, and the GUI thread's CPU time.
//   RequestAlone: the same road for one plain message of a given size, to tell the engine's part
//   from the transport's.
//   PictureDecoded, PictureRequestBody: the two big costs of a picture.
//   PieceApplied: one streamed piece added to its turn, with the answer already 1,000, 10,000 or
//   100,000 characters long.
#include "../tests/assistant/AssistantModelPeer.h"
#include "FakeClock.h"
#include "FakeService.h"
#include "GuiBenchMain.h"
#include "ServiceHost.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "assistant/AssistantModel.h"
#include "assistant/ScreenSource.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "service/OpenAIClient.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <vector>

using namespace pevrix;
using Clock = std::chrono::steady_clock;

namespace {

// The fake service reads every chat request whole and never answers: the engine's part ends when
// the request is out.
class ChatSink : public bench::ServiceHost {
public:
    ChatSink() {
        onServiceThread([this] {
            service().route("POST", "/api/v1/ai/chat", test::FakeService::Reply::noAnswer());
            service().onRequest = [this](const test::FakeService::Request &) {
                m_readAt.store(Clock::now().time_since_epoch().count());
                if (onRead) onRead();
            };
        });
    }
    QUrl base() { return service().base(); }
    // Clock ticks of the last request read; 0 until one was.
    std::atomic<Clock::rep> &readAt() { return m_readAt; }
    // Called on the service's thread once a request was read (set while no request is under way).
    std::function<void()> onRead;

private:
    std::atomic<Clock::rep> m_readAt{0};
};

// A screen that answers at once with one prepared picture.
class PreparedScreen : public ScreenSource {
public:
    QFuture<ScreenshotResult> capture(int) override {
        ScreenshotResult shot;
        shot.jpegBase64 = picture;
        return QtFuture::makeReadyFuture(shot);
    }
    QFuture<QString> recognize(const ScreenshotResult &, int) override {
        return QtFuture::makeReadyFuture(QString());
    }
    QString picture;
};

// A 2048 x 1152 screen of text, as JPEG in base64.
QString preparedPicture() {
    QImage image(2048, 1152, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(QFont("DejaVu Sans", 14));
    QRandomGenerator random(7);
    for (int y = 20; y < image.height(); y += 22) {
        QString line;
        for (int w = 0; w < 24; ++w)
            line += QString::number(random.generate() % 100000, 36) + u' ';
        p.drawText(10, y, line);
    }
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 82);
    return QString::fromLatin1(jpeg.toBase64());
}

struct Setup {
    test::TempHome home;
    ChatSink host;
    Paths paths = Paths::fromEnvironment();
    PreferencesStore prefs{paths.preferencesFile()};
    PevrixAPI api{prefs};
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    test::FakeClock clock{QDateTime::currentDateTimeUtc()};
    PreparedScreen screen;
    AssistantModel::DemoState demo;

    Setup() {
        prefs.setString(QStringLiteral("apiBase"), host.base().toString());
        api.setToken(QStringLiteral("bench-token"));
        Mode mode = modes.create(std::nullopt);
        mode.name = QStringLiteral("Long");
        mode.instructions = QString(40000, u'm');
        modes.update(mode);
        modes.setActiveID(mode.id);
        for (int i = 0; i < 10000; ++i)
            demo.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You",
                               QStringLiteral("Line %1 of the conversation, with a few words.").arg(i),
                               QDateTime::currentDateTimeUtc(), std::nullopt});
        for (int i = 0; i < 4; ++i)
            demo.turns.append({QUuid::createUuid(), QStringLiteral("Question %1?").arg(i),
                               QString(4000, u'a'), std::nullopt});
        screen.picture = preparedPicture();
    }
    AssistantModel::Services services() { return {prefs, sessions, modes, clock, screen, api}; }
};

Setup *setup = nullptr;

double threadMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1))];
}

// Waits, without spinning, until the fake service has read a whole request; its GUI-thread
// time is then the work done here, not the waiting.
void awaitRequest() {
    QEventLoop loop;
    setup->host.onRead = [&loop] {
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    if (setup->host.readAt().load() == 0) loop.exec();
    setup->host.onRead = {};
}

void AskToRequest(benchmark::State &state) {
    const bool picture = state.range(0) != 0;
    AppSettings(setup->prefs).setIncludeScreenshot(picture);
    AssistantModel model(setup->services());
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        state.PauseTiming();
        model.setDemoState(setup->demo); // the same four exchanges before every question
        setup->host.readAt().store(0);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadMillis();
        model.ask(QStringLiteral("What should I say next?"));
        awaitRequest();
        cpu.push_back(threadMillis() - cpuStart);
        const Clock::time_point read{Clock::duration(setup->host.readAt().load())};
        wall.push_back(std::chrono::duration<double, std::milli>(read - start).count());
        state.PauseTiming();
        model.stopAnswer();
        test::waitFor([] { return false; }, 20);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(wall, 0.5);
    state.counters["p90_ms"] = percentile(wall, 0.9);
    state.counters["gui_cpu_ms"] = percentile(cpu, 0.5);
    state.counters["picture_kB"] = picture ? double(setup->screen.picture.size()) / 1024 : 0;
}

void PieceApplied(benchmark::State &state) {
    const qsizetype before = state.range(0);
    AppSettings(setup->prefs).setIncludeScreenshot(false);
    AssistantModel model(setup->services());
    model.setDemoState(setup->demo);
    model.ask(QStringLiteral("Tell me a long story."));
    const QString piece = QStringLiteral("word word ");
    while (model.turns().last().answer.size() < before)
        AssistantModelPeer::applyPiece(model, piece);
    std::vector<double> micros;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        AssistantModelPeer::applyPiece(model, piece);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    model.stopAnswer();
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["answer_chars"] = double(model.turns().last().answer.size());
}

// The transport alone, for comparison: a chat request of one message of `size` characters.
void RequestAlone(benchmark::State &state) {
    const qsizetype size = state.range(0);
    const OpenAIClient client(setup->api);
    std::vector<double> millis;
    QObject context;
    for (auto _ : state) {
        setup->host.readAt().store(0);
        const Clock::time_point start = Clock::now();
        QPointer<ChatStream> stream = client.stream(
            QStringLiteral("m"), {{QStringLiteral("user"), QString(size, u'x'), std::nullopt}}, {}, {},
            &context, [](const QString &) {}, [](const std::optional<APIError> &) {});
        awaitRequest();
        const Clock::time_point read{Clock::duration(setup->host.readAt().load())};
        millis.push_back(std::chrono::duration<double, std::milli>(read - start).count());
        state.PauseTiming();
        if (stream) stream->cancel();
        test::waitFor([] { return false; }, 20);
        state.ResumeTiming();
    }
    state.counters["median_ms"] = percentile(millis, 0.5);
}

// Parts of the picture request's cost: the picture decoded for its turn, and the request body.
void PictureDecoded(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(QByteArray::fromBase64(setup->screen.picture.toLatin1()));
}
void PictureRequestBody(benchmark::State &state) {
    const QList<ChatMessage> messages{{QStringLiteral("system"), QString(40000, u'm'), std::nullopt},
                                      {QStringLiteral("user"), QString(8000, u't'), setup->screen.picture}};
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenAIClient::requestBody(QStringLiteral("m"), messages, std::nullopt));
}

} // namespace

BENCHMARK(AskToRequest)->ArgName("picture")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(RequestAlone)
    ->ArgName("chars")
    ->Arg(10)
    ->Arg(20000)
    ->Arg(70000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(PictureDecoded)->Unit(benchmark::kMillisecond);
BENCHMARK(PictureRequestBody)->Unit(benchmark::kMillisecond);
BENCHMARK(PieceApplied)->ArgName("answer")->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(2000);

int main(int argc, char **argv) {
    return bench::runWithSetup(argc, argv, setup);
}
