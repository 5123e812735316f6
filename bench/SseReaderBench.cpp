// Throughput of the chat event reader: a 10 MB answer fed in 1 KB chunks, as the network hands it.
#include "service/SseReader.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray answerStream(qsizetype size) {
    // Pieces as a model sends them: short words, some with escapes and non-ASCII letters.
    const char *words[] = {"The",          " answer", " is",       " \\\"forty-two\\\"", ",",
                           " caf\xC3\xA9", "\\n\\n",  " **bold**", " \xF0\x9F\x91\x8D",  " because",
                           " of",          " the",    " tests"};
    QByteArray out;
    out.reserve(size + 256);
    out += ": ok\n\n";
    for (int i = 0; out.size() < size; ++i) {
        out +=
            R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":")";
        out += words[i % std::size(words)];
        out += "\"},\"finish_reason\":null}]}\n\n";
    }
    out += "data: [DONE]\n\n";
    return out;
}

void SseReaderThroughput(benchmark::State &state) {
    const QByteArray stream = answerStream(10 * 1024 * 1024);
    constexpr qsizetype chunk = 1024;
    qsizetype pieces = 0;
    for (auto _ : state) {
        pevrix::SseReader reader;
        pieces = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk)
            pieces +=
                reader.feed(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at))).size();
        pieces += reader.finish().size();
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events"] = double(pieces);
    state.counters["MB/s"] =
        benchmark::Counter(double(stream.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(SseReaderThroughput)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
