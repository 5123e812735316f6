// GUI-thread cost of a streamed answer, end to end over loopback: the fake service runs on its
// own thread and sends 10,000 pieces; the GUI thread reads them and hands each to the callback.
// The cost of a piece is the GUI thread's CPU time since the previous piece reached the callback.
#include "FakeService.h"
#include "ServiceHost.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/SecretStore.h"
#include "platform/UrlOpener.h"
#include "service/Account.h"
#include "service/OpenAIClient.h"
#include "service/PevrixAPI.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <vector>

using namespace pevrix;

namespace {

constexpr int pieceCount = 10000;

double threadMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

using bench::ServiceHost;

ServiceHost *host = nullptr;
const OpenAIClient *client = nullptr;

void streamAnswer(benchmark::State &state, int delayMs) {
    QList<QByteArray> payloads;
    for (int i = 0; i < pieceCount; ++i)
        payloads << R"({"choices":[{"index":0,"delta":{"content":" word)" + QByteArray::number(i % 100) +
                        R"("}}]})";
    payloads << "[DONE]";
    host->onServiceThread([&] {
        host->service().route("POST", "/api/v1/ai/chat", test::FakeService::Reply::events(payloads, delayMs));
    });

    std::vector<double> costs;
    double totalCpu = 0;
    qsizetype delivered = 0;
    QObject context;
    for (auto _ : state) {
        QEventLoop loop;
        double last = threadMicros();
        const double first = last;
        bool failed = false;
        client->stream(
            "gpt-x", {{"user", "Go", std::nullopt}}, {}, {}, &context,
            [&](const QString &piece) {
                benchmark::DoNotOptimize(piece.size());
                const double now = threadMicros();
                costs.push_back(now - last);
                last = now;
                ++delivered;
            },
            [&](const std::optional<APIError> &error) {
                failed = error.has_value();
                loop.quit();
            });
        loop.exec();
        totalCpu += last - first;
        if (failed) state.SkipWithError("the stream failed");
    }
    std::sort(costs.begin(), costs.end());
    const auto at = [&](double q) {
        return costs.empty() ? 0.0 : costs[size_t(q * double(costs.size() - 1))];
    };
    state.counters["pieces"] = double(delivered) / double(state.iterations());
    state.counters["median_us"] = at(0.5);
    state.counters["p90_us"] = at(0.9);
    state.counters["p99_us"] = at(0.99);
    state.counters["mean_us"] = delivered ? totalCpu / double(delivered) : 0.0;
}

// As fast as the loopback carries it: several pieces often arrive in one read.
void ChatStreamBurst(benchmark::State &state) {
    streamAnswer(state, 0);
}
// One piece per millisecond: nearly every piece arrives on its own, as a model writes them.
void ChatStreamPaced(benchmark::State &state) {
    streamAnswer(state, 1);
}

} // namespace

BENCHMARK(ChatStreamBurst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ChatStreamPaced)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Pevrix");
    test::TempHome home;
    ServiceHost service;
    host = &service;
    const Paths paths = Paths::fromEnvironment();
    PreferencesStore prefs(paths.preferencesFile());
    prefs.setString(QStringLiteral("apiBase"), service.service().base().toString());
    PevrixAPI api(prefs);
    const OpenAIClient openAI(api);
    client = &openAI;

    // A signed-in account, as after an earlier launch.
    home.writeFile(QStringLiteral("data/Pevrix/session.json"),
                   R"({"expires_at":"2999-01-01T00:00:00.000Z","email":"b@example.com","name":"B"})");
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    QObject context;
    bool stored = false;
    secrets.write(QStringLiteral("token"), "bench-token", &context, [&](bool) { stored = true; });
    test::waitFor([&] { return stored; });
    Account account(paths, prefs, api, secrets, opener);
    test::waitFor([&] { return !account.loadingSession(); });
    if (!account.isSignedIn()) return 1;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
