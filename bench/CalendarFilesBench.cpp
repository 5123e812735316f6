// How long one calendar pass takes on its worker: the largest file we read, the cap of
// occurrences of one rule, and rules that start years before the window.
#include "platform/CalendarFiles.h"

#include <QDateTime>
#include <benchmark/benchmark.h>

using namespace pevrix;

namespace {
const QDateTime kNow(QDate(2027, 3, 1), QTime(12, 0), Qt::UTC);

QByteArray event(int i, const QDateTime &start, const QByteArray &extra = {}) {
    const QByteArray stamp = start.toString("yyyyMMdd'T'HHmmss'Z'").toUtf8();
    return "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) +
           "@bench\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:" + stamp +
           "\r\nDURATION:PT30M\r\nSUMMARY:Meeting number " + QByteArray::number(i) +
           "\r\nATTENDEE;CN=Ann Lee:mailto:ann@example.com\r\nATTENDEE;CN=Bo Chen:mailto:bo@example.com\r\n" +
           extra + "END:VEVENT\r\n";
}

QByteArray calendar(const QByteArray &events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// Events spread over the years before and after now, up to the size cap.
QByteArray largestFile() {
    QByteArray events;
    for (int i = 0;; ++i) {
        const QByteArray e = event(i, kNow.addSecs(qint64(i % 2000 - 1000) * 86400 + i * 60));
        if (events.size() + e.size() + 100 > CalendarFiles::kMaxFileBytes) break;
        events += e;
    }
    return calendar(events);
}
} // namespace

static void BM_ParseLargestFile(benchmark::State &state) {
    const QByteArray text = largestFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(ICalendar::parse(text, kNow.addSecs(-900), kNow.addSecs(172800)));
    state.counters["MB"] = double(text.size()) / (1024 * 1024);
}
BENCHMARK(BM_ParseLargestFile)->Unit(benchmark::kMillisecond);

static void BM_ExpandCappedRule(benchmark::State &state) {
    const QByteArray text = calendar(event(1, kNow.addDays(-3000), "RRULE:FREQ=MINUTELY\r\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ICalendar::parse(text, kNow.addSecs(-900), kNow.addSecs(172800)));
}
BENCHMARK(BM_ExpandCappedRule)->Unit(benchmark::kMillisecond);

static void BM_ExpandDailyRuleFromYearsAgo(benchmark::State &state) {
    const QByteArray text = calendar(event(1, kNow.addDays(-3000).addSecs(3600), "RRULE:FREQ=DAILY\r\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ICalendar::parse(text, kNow.addSecs(-900), kNow.addSecs(172800)));
}
BENCHMARK(BM_ExpandDailyRuleFromYearsAgo)->Unit(benchmark::kMicrosecond);

// A count has to be walked from the first date: 3,000 days.
static void BM_ExpandCountedRuleFromYearsAgo(benchmark::State &state) {
    const QByteArray text =
        calendar(event(1, kNow.addDays(-3000).addSecs(3600), "RRULE:FREQ=DAILY;COUNT=5000\r\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ICalendar::parse(text, kNow.addSecs(-900), kNow.addSecs(172800)));
}
BENCHMARK(BM_ExpandCountedRuleFromYearsAgo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
