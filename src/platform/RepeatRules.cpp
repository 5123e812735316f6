/*
 * Expands repeat rules with libical while keeping the work bounded. walk() first turns the rule
 * into a Period and asks daysExist() whether a search could find anything, then runs one iterator
 * per slice of periods, with the slice's end as UNTIL. Slice borders are computed from the rule's
 * start on UTC clock fields, which clockOf() and fieldsOf() convert to and from libical's times.
 * Each slice and each date is charged to a Budget, which passes the charge on to the file's budget
 * if it has one.
 */
#include "RepeatRules.h"

#include <QList>
#include <algorithm>
#include <ctime>
#include <optional>

namespace pevrix::RepeatRules {

namespace {

// How far below a slice's start a walk may look for a month where the rule's day exists.
constexpr int kAnchorTries = 48;

// The processor time this thread has used, in nanoseconds.
qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One step of a repeat rule: seconds for the clock, day and week frequencies, months for the
// others. Moving a rule's start by whole periods keeps its grid and the defaults it takes from
// the start. `slice` periods are walked with one iterator.
struct Period {
    qint64 secs = 0;
    int months = 0;
    qint64 slice = 0;
};

// An interval below 1 counts as 1, so no later division is by zero. A weekly rule with interval 2
// gives 2 * 7 * 86400 = 1209600 seconds; a yearly one with interval 2 gives 24 months.
std::optional<Period> periodOf(const icalrecurrencetype &rule) {
    const qint64 n = std::max<int>(rule.interval, 1);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return Period{n, 0, 4096};
    case ICAL_MINUTELY_RECURRENCE:
        return Period{n * 60, 0, 2048};
    case ICAL_HOURLY_RECURRENCE:
        return Period{n * 3600, 0, 1024};
    case ICAL_DAILY_RECURRENCE:
        return Period{n * 86400, 0, 1024};
    case ICAL_WEEKLY_RECURRENCE:
        return Period{n * 7 * 86400, 0, 512};
    case ICAL_MONTHLY_RECURRENCE:
        return Period{0, int(n), 128};
    case ICAL_YEARLY_RECURRENCE:
        return Period{0, int(n) * 12, 16};
    default:
        return std::nullopt;
    }
}

// Whole periods from `start` to `at` (0 before the start).
qint64 periodsBetween(const Period &p, const QDateTime &start, const QDateTime &at) {
    if (at <= start) return 0;
    if (p.secs) return start.secsTo(at) / p.secs;
    qint64 months =
        qint64(at.date().year() - start.date().year()) * 12 + at.date().month() - start.date().month();
    // A month counts only once the start's day and time are reached in it: from 31 January to 30
    // March the calendar says 2 months, but 30 is before 31, so 1 is left.
    if (std::pair(at.date().day(), at.time()) < std::pair(start.date().day(), start.time())) --months;
    return std::max<qint64>(months, 0) / p.months;
}

// The start moved by `n` periods; the day is cut to the month's length.
QDateTime boundary(const Period &p, const QDateTime &start, qint64 n) {
    if (p.secs) return start.addSecs(n * p.secs);
    return QDateTime(start.date().addMonths(int(n * p.months)), start.time(), Qt::UTC);
}

// libical ends a BYxxx list with ICAL_RECURRENCE_ARRAY_MAX unless it fills the array, so both
// limits are tested.
template <int N> QList<int> listed(const short (&values)[N]) {
    QList<int> out;
    for (int i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        out << values[i];
    return out;
}

} // namespace

Budget::Budget(qint64 steps, qint64 ms, Budget *file)
    : m_left(steps)
    , m_endNs(threadCpuNs() + ms * 1'000'000)
    , m_file(file) {}

// A charge that lands exactly on zero still succeeds; the next one fails. Once spent, a budget
// stays spent. The file's budget is charged even when this one has run out, so its count covers
// all the work its rules asked for.
bool Budget::take(qint64 steps) {
    m_left -= steps;
    // Taking nothing asks for the time alone.
    const bool readClock = steps == 0 || m_takes++ % kTakesPerClockRead == 0;
    if (m_left < 0 || (readClock && threadCpuNs() >= m_endNs)) m_spent = true;
    if (m_file && !m_file->take(steps)) m_spent = true;
    return !m_spent;
}

// Null and invalid times give an invalid QDateTime, which walk() tests for.
QDateTime clockOf(const icaltimetype &t) {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return {};
    return QDateTime(QDate(t.year, t.month, t.day),
                     t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second), Qt::UTC);
}

icaltimetype fieldsOf(const QDateTime &clock, bool isDate) {
    icaltimetype t = icaltime_null_time();
    t.zone = icaltimezone_get_utc_timezone();
    t.year = clock.date().year();
    t.month = clock.date().month();
    t.day = clock.date().day();
    t.is_date = isDate;
    if (!isDate) {
        t.hour = clock.time().hour();
        t.minute = clock.time().minute();
        t.second = clock.time().second();
    }
    return t;
}

// Tries every month length the rule allows, counts the days that pass its filters and, with
// BYSETPOS, checks that some position fits in the set. The counts are upper bounds, so false is
// certain while true is only a maybe.
bool daysExist(const icalrecurrencetype &rule) {
    if (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0) return true; // other month lengths
    static constexpr int kLongest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
    const QList<int> monthDays = listed(rule.by_month_day);
    // BYDAY and BYSETPOS are weighed for monthly rules only; with other frequencies they can refer
    // to a week or a year, which a single month can't settle.
    const QList<int> weekDays = monthly ? listed(rule.by_day) : QList<int>();
    const QList<int> positions = monthly ? listed(rule.by_set_pos) : QList<int>();
    QSet<int> lengths;
    for (int month : listed(rule.by_month)) {
        month = icalrecurrencetype_month_month(short(month));
        // February is tried with both lengths, so a rule for the 29th passes thanks to leap years.
        if (month == 2) lengths << 28;
        if (month >= 1 && month <= 12) lengths << kLongest[month - 1];
    }
    if (lengths.isEmpty()) lengths = {28, 29, 30, 31};
    qint64 times = 1;
    for (int n : {listed(rule.by_hour).size(), listed(rule.by_minute).size(), listed(rule.by_second).size()})
        times *= std::max<qsizetype>(n, 1);
    // A plain weekday falls at most 5 times in a month, a numbered one at most once. Monday with
    // BYSETPOS=6 is thus refused: min(31, 5) = 5 days, at one time each, is a set of 5.
    qint64 weekDaysAtMost = 0; // in one month
    for (int w : weekDays)
        weekDaysAtMost += icalrecurrencetype_day_position(short(w)) == 0 ? 5 : 1;

    for (const int length : lengths) {
        qint64 days = 0;
        for (int day = 1; day <= length; ++day) {
            // Negative days count from the end: in a month of 30 days, -1 matches day 30, as 30 -
            // 30 - 1 = -1.
            const auto asked = [&](int d) { return d == day || d == day - length - 1; };
            if (!monthDays.isEmpty() && std::none_of(monthDays.begin(), monthDays.end(), asked)) continue;
            const auto onPosition = [&](int w) {
                const int n = icalrecurrencetype_day_position(short(w));
                // The fifth of a weekday needs (day - 1) / 7 == 4, so days 29 to 31; the last one
                // needs (length - day) / 7 == 0, so the final seven days.
                return n == 0 || (n > 0 && (day - 1) / 7 == n - 1) || (n < 0 && (length - day) / 7 == -n - 1);
            };
            if (!weekDays.isEmpty() && std::none_of(weekDays.begin(), weekDays.end(), onPosition)) continue;
            ++days;
        }
        if (!weekDays.isEmpty()) days = std::min(days, weekDaysAtMost);
        const qint64 setSize = days * times;
        if (setSize == 0) continue;
        if (positions.isEmpty()) return true;
        for (int p : positions)
            if (p != 0 && std::abs(p) <= setSize) return true;
    }
    return false;
}

bool onceAYear(const icalrecurrencetype &rule) {
    if (rule.freq != ICAL_YEARLY_RECURRENCE || (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0))
        return false;
    const QList<int> days = listed(rule.by_day);
    const bool onePosition =
        days.isEmpty() || (days.size() == 1 && icalrecurrencetype_day_position(short(days[0])) != 0);
    const qsizetype months = listed(rule.by_month).size(), monthDays = listed(rule.by_month_day).size();
    // A day of the month without a month would come twelve times a year, so it needs exactly one
    // month beside it; with neither, the start supplies the date. Several hours, minutes or
    // seconds would repeat the same day.
    return onePosition && (months == 1 || (months == 0 && monthDays == 0)) && monthDays <= 1 &&
           listed(rule.by_year_day).isEmpty() && listed(rule.by_week_no).isEmpty() &&
           listed(rule.by_hour).size() <= 1 && listed(rule.by_minute).size() <= 1 &&
           listed(rule.by_second).size() <= 1 && listed(rule.by_set_pos).isEmpty();
}

WalkEnd walk(icalrecurrencetype rule, icaltimetype first, const icaltimetype &from, const icaltimetype &to,
             Budget &budget, const std::function<bool(const icaltimetype &)> &visit) {
    first.zone = icaltimezone_get_utc_timezone();
    const std::optional<Period> period = periodOf(rule);
    const QDateTime start = clockOf(first);
    QDateTime end = clockOf(to);
    if (!period || !start.isValid() || !end.isValid() || !daysExist(rule)) return WalkEnd::NoRule;
    const int count = rule.count;
    // Each slice has a fresh iterator that would begin counting anew, so COUNT is taken out of the
    // rule and kept across slices in `given`.
    rule.count = 0;
    rule.until.zone = first.zone;
    bool ownEnd = false;
    if (!icaltime_is_null_time(rule.until)) {
        QDateTime until = clockOf(rule.until);
        if (rule.until.is_date && !first.is_date) until = until.addSecs(86399); // its whole day
        if (until.isValid() && until < end) {
            // `ownEnd` records that the rule's UNTIL, not the caller's `to`, sets the end; it
            // decides between Done and Bound.
            end = until;
            ownEnd = true;
        }
    }
    // A date moved by part of a day is no longer the same date.
    const bool slices = !first.is_date || period->months || period->secs % 86400 == 0;
    const qint64 last = periodsBetween(*period, start, end);
    // A counted rule has to pass every date from its start, so it can't skip ahead to `from`.
    qint64 s = (count == 0 && slices) ? periodsBetween(*period, start, clockOf(from)) : 0;
    qint64 given = 0;
    // Tells a rule that libical rejects outright from one whose iterator failed only with a
    // slice's start or end.
    const auto refused = [&] {
        icalrecur_iterator *probe = icalrecur_iterator_new(rule, first);
        if (probe) icalrecur_iterator_free(probe);
        return !probe;
    };
    for (;;) {
        const QDateTime lower = s == 0 ? start : boundary(*period, start, s);
        if (!lower.isValid() || lower > end) return ownEnd ? WalkEnd::Done : WalkEnd::Bound;
        const qint64 next = slices ? s + period->slice : last + 1;
        const QDateTime after = boundary(*period, start, next);
        // Ending a second before the next slice begins keeps a date on the border from being given
        // twice. For dates, that second falls on the day before.
        const QDateTime sliceEnd = after.isValid() ? std::min(after.addSecs(-1), end) : end;

        // A period early, on a month where the start's day exists.
        qint64 a = s;
        QDateTime anchor = start;
        if (s > 0) {
            // The rule may take its day of the month from the iterator's start, so a cut day would
            // shift the dates. For a monthly rule starting on 31 January, s = 2 tries February,
            // finds its day cut, and settles on January.
            for (a = s - 1; a >= std::max<qint64>(0, s - 1 - kAnchorTries); --a) {
                anchor = boundary(*period, start, a);
                if (period->secs || anchor.date().day() == start.date().day()) break;
            }
            if (a < std::max<qint64>(0, s - 1 - kAnchorTries)) {
                a = 0;
                anchor = start;
            }
        }
        // Periods are paid for before they are searched, including those back to the anchor. A
        // daily slice with s = 1024, a = 1023, next = 2048 and last = 1500 costs 1501 - 1023 =
        // 478.
        if (!budget.take(std::min(next, last + 1) - a)) return WalkEnd::Spent;

        const icaltimetype lowest = fieldsOf(lower, first.is_date);
        icalrecurrencetype sliceRule = rule;
        sliceRule.until = fieldsOf(sliceEnd, first.is_date);
        icalrecur_iterator *it =
            icalrecur_iterator_new(sliceRule, a == 0 ? first : fieldsOf(anchor, first.is_date));
        if (!it) return given == 0 && refused() ? WalkEnd::NoRule : WalkEnd::Done;
        WalkEnd stop = WalkEnd::Done;
        bool stopped = false;
        for (;;) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            if (!budget.take(1)) {
                stop = WalkEnd::Spent;
                stopped = true;
                break;
            }
            // Dates between the anchor and the slice belong to the slice before, so they are
            // neither counted nor visited, though they are charged.
            if (s > 0 && icaltime_compare(t, lowest) < 0) continue;
            if (count && ++given > count) {
                stopped = true;
                break;
            }
            if (count == 0) ++given;
            if (!visit(t)) {
                stop = WalkEnd::Stopped;
                stopped = true;
                break;
            }
        }
        icalrecur_iterator_free(it);
        if (stopped) return stop;
        if (!budget.take(0)) return WalkEnd::Spent; // one search can outlast the time
        // The count can be reached exactly at a slice's end, where no further date came to trigger
        // the test in the loop.
        if (count && given >= count) return WalkEnd::Done;
        if (sliceEnd >= end) return ownEnd ? WalkEnd::Done : WalkEnd::Bound;
        s = next;
    }
}

} // namespace pevrix::RepeatRules
