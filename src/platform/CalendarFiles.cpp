#include "CalendarFiles.h"

#include "SystemLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <ctime>
#include <functional>
#include <libical/ical.h>

namespace pevrix {

namespace {

// libical expands a zone's changes up to this many years past the latest year asked of it.
constexpr int kZoneCoverageYears = 6;
// How far below a slice's start a walk may look for a month where the rule's day exists.
constexpr int kAnchorTries = 48;

// The processor time this thread has used, in nanoseconds.
qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Work left to a file, or to one of its rules, which also draws on its file's. Time is the
// parsing thread's processor time, so a busy machine doesn't cut a rule short; it is read every
// few takes, as reading it is a system call.
class Budget {
public:
    Budget(qint64 steps, qint64 ms, Budget *file = nullptr)
        : m_left(steps)
        , m_endNs(threadCpuNs() + ms * 1'000'000)
        , m_file(file) {}

    // False once the steps or the time ran out, here or in the file's budget.
    bool take(qint64 steps) {
        m_left -= steps;
        // Taking nothing asks for the time alone.
        const bool readClock = steps == 0 || m_takes++ % kTakesPerClockRead == 0;
        if (m_left < 0 || (readClock && threadCpuNs() >= m_endNs)) m_spent = true;
        if (m_file && !m_file->take(steps)) m_spent = true;
        return !m_spent;
    }
    bool spent() const { return m_spent; }

private:
    static constexpr qint64 kTakesPerClockRead = 64;
    qint64 m_left;
    qint64 m_endNs;
    qint64 m_takes = 0;
    Budget *m_file;
    bool m_spent = false;
};

QString tzidOf(icalproperty *prop) {
    icalparameter *param = prop ? icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER) : nullptr;
    return param ? QString::fromUtf8(icalparameter_get_tzid(param)) : QString();
}

// The wall-clock fields of a time as a UTC QDateTime: arithmetic on it follows no zone's rules.
// The recurrence iterator gets such fields marked UTC too, which keeps the clock changes of the
// process's own zone out of its arithmetic (and is the fastest for it).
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

// How the wall-clock fields of a time become an instant: through a zone the file defines
// (libical's), the system's zone database or UTC. Dates, and times that name no zone, are local.
class Zone {
public:
    enum Kind { Local, Utc, File, System };

    static Zone local() { return Zone(Local); }
    static Zone utc() { return Zone(Utc); }
    // Times after `lastYear` lie beyond every window: libical is not asked to expand that far.
    static Zone file(icaltimezone *zone, int lastYear) {
        Zone z(File);
        z.m_ical = zone;
        z.m_lastYear = lastYear;
        return z;
    }
    static Zone system(const QTimeZone &zone) {
        Zone z(System);
        z.m_system = zone;
        return z;
    }

    QDateTime instant(const icaltimetype &t) const {
        const QDateTime clock = clockOf(t);
        if (!clock.isValid()) return {};
        if (t.is_date) return QDateTime(clock.date(), QTime(0, 0), Qt::LocalTime).toUTC();
        switch (m_kind) {
        case Local:
            return QDateTime(clock.date(), clock.time(), Qt::LocalTime).toUTC();
        case System:
            return QDateTime(clock.date(), clock.time(), m_system).toUTC();
        case File:
            if (t.year <= m_lastYear) {
                icaltimetype local = t;
                local.zone = nullptr;
                return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(local, m_ical), Qt::UTC);
            }
            break;
        case Utc:
            break;
        }
        return clock;
    }

    // The wall-clock fields of `instant` here (the local date for a date).
    icaltimetype fields(const QDateTime &instant, bool isDate) const {
        if (isDate) return fieldsOf(QDateTime(instant.toLocalTime().date(), QTime(0, 0), Qt::UTC), true);
        QDateTime local = instant.toUTC();
        switch (m_kind) {
        case Local:
            local = instant.toLocalTime();
            break;
        case System:
            local = instant.toTimeZone(m_system);
            break;
        case File:
            if (local.date().year() <= m_lastYear) {
                icaltimetype t = icaltime_from_timet_with_zone(instant.toSecsSinceEpoch(), 0, m_ical);
                t.zone = icaltimezone_get_utc_timezone();
                return t;
            }
            break;
        case Utc:
            break;
        }
        return fieldsOf(QDateTime(local.date(), local.time(), Qt::UTC), false);
    }

private:
    explicit Zone(Kind kind)
        : m_kind(kind) {}
    Kind m_kind;
    icaltimezone *m_ical = nullptr;
    int m_lastYear = 0;
    QTimeZone m_system;
};

// One step of a repeat rule: seconds for the clock, day and week frequencies, months for the
// others. Moving a rule's start by whole periods keeps its grid and the defaults it takes from
// the start. `slice` periods are walked with one iterator.
struct Period {
    qint64 secs = 0;
    int months = 0;
    qint64 slice = 0;
};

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
    if (std::pair(at.date().day(), at.time()) < std::pair(start.date().day(), start.time())) --months;
    return std::max<qint64>(months, 0) / p.months;
}

// The start moved by `n` periods; the day is cut to the month's length.
QDateTime boundary(const Period &p, const QDateTime &start, qint64 n) {
    if (p.secs) return start.addSecs(n * p.secs);
    return QDateTime(start.date().addMonths(int(n * p.months)), start.time(), Qt::UTC);
}

template <int N> QList<int> listed(const short (&values)[N]) {
    QList<int> out;
    for (int i = 0; i < N && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        out << values[i];
    return out;
}

// Whether some month the rule allows holds a day it asks for. libical searches for such a day
// until centuries ahead, and a monthly rule ignores UNTIL meanwhile: a rule asking for a day no
// month has (BYMONTH=2;BYMONTHDAY=30), for the fifth Monday on the first, or for a position past
// every month's set is refused here. Certain refusals only: what may exist is left to libical.
bool daysExist(const icalrecurrencetype &rule) {
    if (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0) return true; // other month lengths
    static constexpr int kLongest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
    const QList<int> monthDays = listed(rule.by_month_day);
    const QList<int> weekDays = monthly ? listed(rule.by_day) : QList<int>();
    const QList<int> positions = monthly ? listed(rule.by_set_pos) : QList<int>();
    QSet<int> lengths;
    for (int month : listed(rule.by_month)) {
        month = icalrecurrencetype_month_month(short(month));
        if (month == 2) lengths << 28;
        if (month >= 1 && month <= 12) lengths << kLongest[month - 1];
    }
    if (lengths.isEmpty()) lengths = {28, 29, 30, 31};
    qint64 times = 1;
    for (int n : {listed(rule.by_hour).size(), listed(rule.by_minute).size(), listed(rule.by_second).size()})
        times *= std::max<qsizetype>(n, 1);
    qint64 weekDaysAtMost = 0; // in one month
    for (int w : weekDays)
        weekDaysAtMost += icalrecurrencetype_day_position(short(w)) == 0 ? 5 : 1;

    for (const int length : lengths) {
        qint64 days = 0;
        for (int day = 1; day <= length; ++day) {
            const auto asked = [&](int d) { return d == day || d == day - length - 1; };
            if (!monthDays.isEmpty() && std::none_of(monthDays.begin(), monthDays.end(), asked)) continue;
            const auto onPosition = [&](int w) {
                const int n = icalrecurrencetype_day_position(short(w));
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

// Whether the rule gives at most one date a year: yearly, in at most one month, on at most one
// day of it.
bool onceAYear(const icalrecurrencetype &rule) {
    if (rule.freq != ICAL_YEARLY_RECURRENCE || (rule.rscale && qstricmp(rule.rscale, "GREGORIAN") != 0))
        return false;
    const QList<int> days = listed(rule.by_day);
    const bool onePosition =
        days.isEmpty() || (days.size() == 1 && icalrecurrencetype_day_position(short(days[0])) != 0);
    const qsizetype months = listed(rule.by_month).size(), monthDays = listed(rule.by_month_day).size();
    return onePosition && (months == 1 || (months == 0 && monthDays == 0)) && monthDays <= 1 &&
           listed(rule.by_year_day).isEmpty() && listed(rule.by_week_no).isEmpty() &&
           listed(rule.by_hour).size() <= 1 && listed(rule.by_minute).size() <= 1 &&
           listed(rule.by_second).size() <= 1 && listed(rule.by_set_pos).isEmpty();
}

enum class WalkEnd {
    Done,    // the rule ended (its COUNT or UNTIL)
    Bound,   // the walk reached `to`
    Stopped, // the visitor said so
    Spent,   // the budget ran out
    NoRule,  // the rule is unusable: libical refuses it, or no month has its day
};

// Walks the dates `rule` gives from `first` (wall-clock fields) up to `to`, in order, handing
// each to `visit`. A rule without COUNT starts near `from` (earlier dates may come too); one
// with COUNT is counted from `first`. The walk goes in slices of whole periods: each slice's
// iterator starts a period early, so that the period its start cuts short lies before the
// slice, and ends with the slice, which also bounds libical's search for a date the rule never
// gives. Every period and date walked is taken from `budget`.
WalkEnd walk(icalrecurrencetype rule, icaltimetype first, const icaltimetype &from, const icaltimetype &to,
             Budget &budget, const std::function<bool(const icaltimetype &)> &visit) {
    first.zone = icaltimezone_get_utc_timezone();
    const std::optional<Period> period = periodOf(rule);
    const QDateTime start = clockOf(first);
    QDateTime end = clockOf(to);
    if (!period || !start.isValid() || !end.isValid() || !daysExist(rule)) return WalkEnd::NoRule;
    const int count = rule.count;
    rule.count = 0;
    rule.until.zone = first.zone;
    bool ownEnd = false;
    if (!icaltime_is_null_time(rule.until)) {
        QDateTime until = clockOf(rule.until);
        if (rule.until.is_date && !first.is_date) until = until.addSecs(86399); // its whole day
        if (until.isValid() && until < end) {
            end = until;
            ownEnd = true;
        }
    }
    // A date moved by part of a day is no longer the same date.
    const bool slices = !first.is_date || period->months || period->secs % 86400 == 0;
    const qint64 last = periodsBetween(*period, start, end);
    qint64 s = (count == 0 && slices) ? periodsBetween(*period, start, clockOf(from)) : 0;
    qint64 given = 0;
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
        const QDateTime sliceEnd = after.isValid() ? std::min(after.addSecs(-1), end) : end;

        // A period early, on a month where the start's day exists.
        qint64 a = s;
        QDateTime anchor = start;
        if (s > 0) {
            for (a = s - 1; a >= std::max<qint64>(0, s - 1 - kAnchorTries); --a) {
                anchor = boundary(*period, start, a);
                if (period->secs || anchor.date().day() == start.date().day()) break;
            }
            if (a < std::max<qint64>(0, s - 1 - kAnchorTries)) {
                a = 0;
                anchor = start;
            }
        }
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
        if (count && given >= count) return WalkEnd::Done;
        if (sliceEnd >= end) return ownEnd ? WalkEnd::Done : WalkEnd::Bound;
        s = next;
    }
}

// The zones the times of one calendar name, each resolved once: the calendar's own VTIMEZONE
// when its rules are cheap enough, else the system's zone database, else UTC.
class Zones {
public:
    Zones(icalcomponent *calendar, int lastYear, const CalendarLimits &limits, Budget &file,
          QStringList &skipped)
        : m_calendar(calendar)
        , m_lastYear(lastYear)
        , m_limits(limits)
        , m_file(file)
        , m_skipped(skipped) {}

    Zone of(icalproperty *prop, const icaltimetype &t) {
        if (icaltime_is_utc(t)) return Zone::utc();
        const QString tzid = t.is_date ? QString() : tzidOf(prop);
        if (tzid.isEmpty()) return Zone::local();
        auto it = m_zones.constFind(tzid);
        if (it == m_zones.cend()) it = m_zones.insert(tzid, resolve(tzid));
        return *it;
    }

private:
    Zone resolve(const QString &tzid) {
        if (icaltimezone *own = icalcomponent_get_timezone(m_calendar, tzid.toUtf8().constData())) {
            if (cheap(own)) return Zone::file(own, m_lastYear);
            m_skipped << QStringLiteral("time zone \"%1\"").arg(tzid);
        }
        const QTimeZone system(tzid.toUtf8());
        return system.isValid() ? Zone::system(system) : Zone::utc();
    }

    // libical expands every change of a zone from its first up to a few years past the latest
    // year asked (never past m_lastYear here), then searches for the next one: both must be
    // small.
    bool cheap(icaltimezone *zone) {
        icalcomponent *vtz = icaltimezone_get_component(zone);
        const int covered = m_lastYear + kZoneCoverageYears;
        icaltimetype to = icaltime_null_time();
        to.year = covered + kZoneCoverageYears;
        to.month = 12;
        to.day = 31;
        to.hour = 23;
        int changes = 0;
        for (auto *part = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); part;
             part = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
            icalproperty *startProp = icalcomponent_get_first_property(part, ICAL_DTSTART_PROPERTY);
            if (!startProp) continue;
            const icaltimetype first = icalproperty_get_dtstart(startProp);
            ++changes;
            for (auto *p = icalcomponent_get_first_property(part, ICAL_RDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(part, ICAL_RDATE_PROPERTY))
                ++changes;
            for (auto *p = icalcomponent_get_first_property(part, ICAL_RRULE_PROPERTY); p;
                 p = icalcomponent_get_next_property(part, ICAL_RRULE_PROPERTY)) {
                const icalrecurrencetype rule = icalproperty_get_rrule(p);
                if (!daysExist(rule)) return false;
                if (onceAYear(rule)) { // as every real zone's rules: no walk needed
                    changes += std::max(0, covered - first.year + 1);
                    continue;
                }
                Budget budget(m_limits.stepsPerRule, m_limits.msPerRule, &m_file);
                bool beyond = false;
                const WalkEnd end = walk(rule, first, first, to, budget, [&](const icaltimetype &t) {
                    if (t.year > covered) {
                        beyond = true;
                        return false;
                    }
                    return ++changes <= m_limits.changesPerZone;
                });
                // A rule libical refuses is skipped there, but one asking for a day no month has
                // sends it searching.
                if (end != WalkEnd::Done && !(end == WalkEnd::Stopped && beyond)) return false;
            }
            if (changes > m_limits.changesPerZone) return false;
        }
        return true;
    }

    icalcomponent *m_calendar;
    const int m_lastYear;
    const CalendarLimits &m_limits;
    Budget &m_file;
    QStringList &m_skipped;
    QHash<QString, Zone> m_zones;
};

struct Override {
    QString uid;
    qint64 at;
    bool operator==(const Override &) const = default;
};
size_t qHash(const Override &o, size_t seed = 0) {
    return qHashMulti(seed, o.uid, o.at);
}

class EventReader {
public:
    EventReader(const QDateTime &from, const QDateTime &to, const CalendarLimits &limits,
                QList<CalendarOccurrence> &out, QStringList &skipped)
        : m_from(from)
        , m_to(to)
        , m_lastYear(std::max(QDate::currentDate().year(), to.date().year()) + 1)
        , m_limits(limits)
        , m_file(limits.stepsPerFile, limits.msPerFile)
        , m_out(out)
        , m_skipped(skipped) {}

    // False once the file's budget is spent.
    bool read(icalcomponent *calendar) {
        Zones zones(calendar, m_lastYear, m_limits, m_file, m_skipped);
        m_zones = &zones;
        // An occurrence moved or cancelled by a RECURRENCE-ID stands in for the rule's own.
        m_overrides.clear();
        for (auto *ev = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); ev;
             ev = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            icalproperty *rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
            if (!rid) continue;
            const icaltimetype t = icalproperty_get_recurrenceid(rid);
            const QDateTime at = zones.of(rid, t).instant(t);
            if (at.isValid()) m_overrides.insert({uid(ev), at.toMSecsSinceEpoch()});
        }
        for (auto *ev = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
             ev && !m_file.spent(); ev = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            readEvent(ev);
        m_zones = nullptr;
        if (m_file.spent()) m_skipped << QStringLiteral("the rest of the file");
        return !m_file.spent();
    }

private:
    static QString uid(icalcomponent *ev) { return QString::fromUtf8(icalcomponent_get_uid(ev)); }

    void readEvent(icalcomponent *ev) {
        if (!m_file.take(1)) return;
        if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED) return;
        icalproperty *startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
        if (!startProp) return;
        const icaltimetype dtstart = icalproperty_get_dtstart(startProp);
        const Zone zone = m_zones->of(startProp, dtstart);
        const QDateTime start = zone.instant(dtstart);
        if (!start.isValid()) return;

        CalendarOccurrence base;
        base.uid = uid(ev);
        if (icalproperty *summary = icalcomponent_get_first_property(ev, ICAL_SUMMARY_PROPERTY))
            base.title = QString::fromUtf8(icalproperty_get_summary(summary));
        base.allDay = dtstart.is_date;
        for (auto *a = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY); a;
             a = icalcomponent_get_next_property(ev, ICAL_ATTENDEE_PROPERTY)) {
            icalparameter *cn = icalproperty_get_first_parameter(a, ICAL_CN_PARAMETER);
            const QString name = cn ? QString::fromUtf8(icalparameter_get_cn(cn)).trimmed() : QString();
            if (!name.isEmpty()) base.attendees << name;
        }

        // Length: elapsed seconds, or whole days for an all-day event.
        QDateTime end;
        if (icalproperty *endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
            const icaltimetype t = icalproperty_get_dtend(endProp);
            end = m_zones->of(endProp, t).instant(t);
        } else if (icalproperty *length = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
            end = zone.instant(icaltime_add(dtstart, icalproperty_get_duration(length)));
        }
        if (!end.isValid() || end < start) end = base.allDay ? start.toLocalTime().addDays(1).toUTC() : start;
        const qint64 seconds = start.secsTo(end);
        const qint64 days = start.toLocalTime().date().daysTo(end.toLocalTime().date());
        const auto endOf = [&](const QDateTime &s) {
            return base.allDay ? s.toLocalTime().addDays(days).toUTC() : s.addSecs(seconds);
        };

        icalproperty *ruleProp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        const bool isOverride = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (!ruleProp || isOverride) {
            keep(base, start, end);
            return;
        }

        QSet<qint64> excluded;
        for (auto *x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
             x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype t = icalproperty_get_exdate(x);
            const QDateTime at = m_zones->of(x, t).instant(t);
            if (at.isValid()) excluded.insert(at.toMSecsSinceEpoch());
        }

        icalrecurrencetype rule = icalproperty_get_rrule(ruleProp);
        // An UNTIL in UTC is compared in the start's own clock.
        if (!icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
            const QDateTime until = clockOf(rule.until);
            rule.until = until.isValid() ? zone.fields(until, dtstart.is_date) : icaltime_null_time();
        }
        // Early enough for a clock change between an occurrence and the window's start.
        const qint64 margin = base.allDay ? 86400 : 3 * 3600;
        const icaltimetype from = zone.fields(m_from.addSecs(-seconds - margin), dtstart.is_date);
        const icaltimetype to = zone.fields(m_to, dtstart.is_date);

        Budget budget(m_limits.stepsPerRule, m_limits.msPerRule, &m_file);
        int kept = 0;
        const WalkEnd how = walk(rule, dtstart, from, to, budget, [&](const icaltimetype &t) {
            const QDateTime s = zone.instant(t);
            if (!s.isValid() || s > m_to) return false;
            const qint64 key = s.toMSecsSinceEpoch();
            if (excluded.contains(key) || m_overrides.contains({base.uid, key})) return true;
            if (keep(base, s, endOf(s))) ++kept;
            return kept < CalendarFiles::kMaxOccurrencesPerEvent;
        });
        if (how == WalkEnd::NoRule) keep(base, start, end);
        if (how == WalkEnd::Spent)
            m_skipped << QStringLiteral("the repeat rule of event \"%1\"").arg(base.uid);
    }

    bool keep(CalendarOccurrence base, const QDateTime &start, const QDateTime &end) {
        if (start > m_to || end < m_from) return false;
        base.start = start;
        base.end = end;
        m_out << base;
        return true;
    }

    const QDateTime m_from, m_to;
    const int m_lastYear;
    const CalendarLimits &m_limits;
    Budget m_file;
    QList<CalendarOccurrence> &m_out;
    QStringList &m_skipped;
    Zones *m_zones = nullptr;
    QSet<Override> m_overrides;
};

// libical keeps state shared by every caller (its error state, zone data): one reader at a time.
QMutex &readerLock() {
    static QMutex lock;
    return lock;
}

QList<CalendarOccurrence> parseLocked(const QByteArray &text, const QDateTime &from, const QDateTime &to,
                                      const CalendarLimits &limits, QStringList &skipped) {
    icalerror_set_errors_are_fatal(0);
    QList<CalendarOccurrence> out;
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root) return out;
    EventReader reader(from.toUTC(), to.toUTC(), limits, out, skipped);
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        reader.read(root);
    } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (auto *cal = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
             cal && reader.read(cal);
             cal = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
        }
    }
    icalcomponent_free(root);
    return out;
}

} // namespace

CalendarFiles::CalendarFiles(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_paths(paths)
    , m_watcher(new QFileSystemWatcher(this)) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(300);
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_debounce,
                     qOverload<>(&QTimer::start));
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_debounce, qOverload<>(&QTimer::start));
    QObject::connect(&m_debounce, &QTimer::timeout, this, [this] {
        watch(); // editors replace files, and new folders appear
        emit changed();
    });
    watch();
}

CalendarFiles::~CalendarFiles() = default;

QString CalendarFiles::calendarsFolder() const {
    return m_paths.appFolderPath() + "/calendars";
}

namespace {
QString desktopCalendars(const Paths &paths) {
    return paths.dataHome() + "/evolution/calendar";
}
} // namespace

QStringList CalendarFiles::files() const {
    QStringList own;
    QDirIterator it(calendarsFolder(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        own << it.next();
    own.sort();
    const QDir desktop(desktopCalendars(m_paths));
    for (const QString &sub : desktop.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString file = desktop.filePath(sub + "/calendar.ics");
        if (QFileInfo(file).isFile()) own << file;
    }
    return own;
}

bool CalendarFiles::hasAccess() const {
    const QFileInfo folder(calendarsFolder());
    if (folder.isDir() && folder.isReadable()) return true;
    const QDir desktop(desktopCalendars(m_paths));
    for (const QString &sub : desktop.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(desktop.filePath(sub + "/calendar.ics")).isReadable()) return true;
    return false;
}

bool CalendarFiles::createFolder() {
    const bool made = QDir().mkpath(calendarsFolder());
    watch();
    return made;
}

QList<CalendarOccurrence> CalendarFiles::occurrences(const QDateTime &from, const QDateTime &to) const {
    return read(files(), from, to);
}

QList<CalendarOccurrence> CalendarFiles::read(const QStringList &files, const QDateTime &from,
                                              const QDateTime &to) {
    QMutexLocker lock(&readerLock());
    static QSet<QString> logged; // a bad file is read again at every refresh
    QList<CalendarOccurrence> out;
    for (const QString &path : files) {
        QFile file(path);
        if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.read(kMaxFileBytes + 1); // it may have grown since
        if (text.size() > kMaxFileBytes) continue;
        QStringList skipped;
        out += parseLocked(text, from, to, {}, skipped);
        for (const QString &what : std::as_const(skipped)) {
            const QString line =
                QStringLiteral("Calendar file %1: skipped %2, too much work").arg(path, what);
            if (!logged.contains(line)) {
                logged.insert(line);
                SystemLog::write(line);
            }
        }
    }
    return out;
}

QList<CalendarOccurrence> CalendarFiles::parse(const QByteArray &text, const QDateTime &from,
                                               const QDateTime &to, const Limits &limits,
                                               QStringList *skipped) {
    QMutexLocker lock(&readerLock());
    QStringList cut;
    QList<CalendarOccurrence> out = parseLocked(text, from, to, limits, cut);
    if (skipped) *skipped = cut;
    return out;
}

void CalendarFiles::watch() {
    QStringList wanted;
    const QString own = calendarsFolder();
    // The app folder only until the calendars folder appears: other files change there often.
    for (const QString &dir :
         {QFileInfo(own).isDir() ? own : m_paths.appFolderPath(), desktopCalendars(m_paths)})
        if (QFileInfo(dir).isDir()) wanted << dir;
    for (const QString &root : {own, desktopCalendars(m_paths)}) {
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            wanted << it.next();
    }
    wanted += files();

    const QStringList watched = m_watcher->directories() + m_watcher->files();
    QStringList stale, fresh;
    for (const QString &p : watched)
        if (!wanted.contains(p)) stale << p;
    for (const QString &p : wanted)
        if (!watched.contains(p)) fresh << p;
    if (!stale.isEmpty()) m_watcher->removePaths(stale);
    if (!fresh.isEmpty()) m_watcher->addPaths(fresh);
}

} // namespace pevrix
