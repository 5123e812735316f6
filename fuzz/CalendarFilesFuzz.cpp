// Calendar files: any file is read in bounded time, and every occurrence listed overlaps the
// window asked for.
#include "FuzzSupport.h"

#include "platform/ICalendar.h"

#include <QTimeZone>

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime from(QDate(2026, 3, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime to = from.addDays(2);
    for (const CalendarOccurrence &o : ICalendar::parse(bytes, from, to)) {
        FUZZ_CHECK(o.start.isValid() && o.end.isValid());
        FUZZ_CHECK(o.start <= to && o.end >= from);
    }
    return 0;
}
