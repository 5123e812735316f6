/*
 * Reads iCalendar text with libical and lists the event occurrences that touch a time window.
 * parse() takes a lock and hands over to parseLocked(), which runs one EventReader over each
 * calendar in the text. The reader first collects the occurrences replaced by RECURRENCE-ID, then
 * turns each event into instants through Zones and walks its repeat rule. Budgets limit the steps
 * and time per rule and per file; what was cut short is named in `skipped`, while the occurrences
 * found so far are kept.
 */
#include "ICalendar.h"

#include "RepeatRules.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <libical/ical.h>

namespace pevrix {

using namespace RepeatRules;

namespace {

// libical expands a zone's changes up to this many years past the latest year asked of it.
constexpr int kZoneCoverageYears = 6;

// A missing property or parameter gives an empty name, which Zones::of() takes as local time.
QString tzidOf(icalproperty *prop) {
    icalparameter *param = prop ? icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER) : nullptr;
    return param ? QString::fromUtf8(icalparameter_get_tzid(param)) : QString();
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

    // Invalid fields give an invalid QDateTime, which the callers test for. A date is handled
    // before the kind is looked at, so an all-day event starts at local midnight whatever zone it
    // names.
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
            // Later years leave the switch and take the clock fields as if they were UTC.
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
        // The inverse of instant(). QDateTime in UTC serves only to carry the fields, since UTC
        // has no clock changes that could shift them: 22:30 UTC in a system zone two hours ahead
        // becomes 00:30 on the next day.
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
                // Only the label changes; the fields stay those of the file's zone.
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
    // Belongs to the parsed calendar, so a Zone must not be used after the component tree is
    // freed.
    icaltimezone *m_ical = nullptr;
    int m_lastYear = 0;
    QTimeZone m_system;
};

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
        // UTC comes before a TZID, and a date ignores its TZID altogether.
        if (icaltime_is_utc(t)) return Zone::utc();
        const QString tzid = t.is_date ? QString() : tzidOf(prop);
        if (tzid.isEmpty()) return Zone::local();
        auto it = m_zones.constFind(tzid);
        // Caching by name means that the cost check in cheap() and its entry in `skipped` happen
        // once per zone, not once per event.
        if (it == m_zones.cend()) it = m_zones.insert(tzid, resolve(tzid));
        return *it;
    }

private:
    Zone resolve(const QString &tzid) {
        if (icaltimezone *own = icalcomponent_get_timezone(m_calendar, tzid.toUtf8().constData())) {
            // A zone that would cost too much is noted, then looked up by the same name in the
            // system's database.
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
        // With m_lastYear 2030, libical would expand up to 2036. The walk below may run to the end
        // of 2042, so that finding the first change after 2036 is tested too.
        const int covered = m_lastYear + kZoneCoverageYears;
        icaltimetype to = icaltime_null_time();
        to.year = covered + kZoneCoverageYears;
        to.month = 12;
        to.day = 31;
        to.hour = 23;
        // One count for the whole zone: the starts, extra dates and rule changes of all its parts
        // add up against the same limit.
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
                    // A yearly rule from 1996 with coverage up to 2036 adds 41 changes; one that
                    // starts after the covered years adds none.
                    changes += std::max(0, covered - first.year + 1);
                    continue;
                }
                Budget budget(m_limits.stepsPerRule, m_limits.msPerRule, &m_file);
                bool beyond = false;
                // The callback stops the walk for two reasons: a change past the covered years,
                // which is a good end and sets `beyond`, or too many changes, which makes the zone
                // too costly.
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

// Names one occurrence of a repeating event by its uid and its original start in milliseconds.
// Comparing instants lets a RECURRENCE-ID match even when it is written in another zone than the
// event's start.
struct Override {
    QString uid;
    qint64 at;
    bool operator==(const Override &) const = default;
};
// Covers the same two fields as operator==, as QSet requires.
size_t qHash(const Override &o, size_t seed = 0) {
    return qHashMulti(seed, o.uid, o.at);
}

// Reads the calendars of one text against one window. The file budget lasts across calendars,
// while zones and overrides belong to a single one.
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
        // Zone names are only valid within their own calendar, so each calendar gets fresh Zones.
        // m_zones points at this local object and is cleared before returning.
        Zones zones(calendar, m_lastYear, m_limits, m_file, m_skipped);
        m_zones = &zones;
        // An occurrence moved or cancelled by a RECURRENCE-ID stands in for the rule's own.
        m_overrides.clear();
        // A full pass before any event is read, because a moved occurrence may stand after the
        // repeating event in the file.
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
        // Also reached when the budget runs out during the last event. The false result keeps
        // parseLocked() from going on to the next calendar.
        if (m_file.spent()) m_skipped << QStringLiteral("the rest of the file");
        return !m_file.spent();
    }

private:
    static QString uid(icalcomponent *ev) { return QString::fromUtf8(icalcomponent_get_uid(ev)); }

    void readEvent(icalcomponent *ev) {
        // Each event costs one step, so a file with very many plain events is limited as well.
        if (!m_file.take(1)) return;
        // A cancelled single occurrence is already in m_overrides, so leaving here removes it from
        // its series.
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
            // Attendees without a display name are left out; the address is not used in its place.
            if (!name.isEmpty()) base.attendees << name;
        }

        // Length: elapsed seconds, or whole days for an all-day event.
        QDateTime end;
        if (icalproperty *endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
            const icaltimetype t = icalproperty_get_dtend(endProp);
            // The end is resolved with its own zone, which may differ from the start's, as for a
            // flight.
            end = m_zones->of(endProp, t).instant(t);
        } else if (icalproperty *length = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
            end = zone.instant(icaltime_add(dtstart, icalproperty_get_duration(length)));
        }
        // With no usable end, or one before the start, an all-day event lasts one day and a timed
        // one has no length.
        if (!end.isValid() || end < start) end = base.allDay ? start.toLocalTime().addDays(1).toUTC() : start;
        const qint64 seconds = start.secsTo(end);
        // Counted between local dates, because a day with a clock change has 23 or 25 hours: one
        // such day is still 1 here, and endOf() lands on midnight again.
        const qint64 days = start.toLocalTime().date().daysTo(end.toLocalTime().date());
        const auto endOf = [&](const QDateTime &s) {
            return base.allDay ? s.toLocalTime().addDays(days).toUTC() : s.addSecs(seconds);
        };

        icalproperty *ruleProp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        const bool isOverride = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        // An event that replaces one occurrence counts once, even if it carries a rule of its own.
        if (!ruleProp || isOverride) {
            keep(base, start, end);
            return;
        }

        // Kept as instants, so an excluded date matches an occurrence even when the two are
        // written in different zones.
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
            // For a start in a system zone two hours ahead, an UNTIL of 21:59:59 UTC becomes
            // 23:59:59. An invalid UNTIL is dropped, leaving the rule without an end of its own.
            rule.until = until.isValid() ? zone.fields(until, dtstart.is_date) : icaltime_null_time();
        }
        // Early enough for a clock change between an occurrence and the window's start.
        const qint64 margin = base.allDay ? 86400 : 3 * 3600;
        // Going back by the event's length finds occurrences that began before the window and
        // still run into it. For a two-hour event and a window from 10:00, the walk starts at
        // 05:00: two hours of length and three of margin.
        const icaltimetype from = zone.fields(m_from.addSecs(-seconds - margin), dtstart.is_date);
        const icaltimetype to = zone.fields(m_to, dtstart.is_date);

        Budget budget(m_limits.stepsPerRule, m_limits.msPerRule, &m_file);
        int kept = 0;
        const WalkEnd how = walk(rule, dtstart, from, to, budget, [&](const icaltimetype &t) {
            const QDateTime s = zone.instant(t);
            // Returning false ends the walk, true moves on to the next occurrence.
            if (!s.isValid() || s > m_to) return false;
            const qint64 key = s.toMSecsSinceEpoch();
            // A replaced occurrence is passed over here, since the event carrying the
            // RECURRENCE-ID is read on its own.
            if (excluded.contains(key) || m_overrides.contains({base.uid, key})) return true;
            // Because the walk starts early, some occurrences end before the window and keep()
            // turns them down; they don't count towards the limit per event.
            if (keep(base, s, endOf(s))) ++kept;
            return kept < ICalendar::kMaxOccurrencesPerEvent;
        });
        // A rule that can't be walked still leaves the event itself, as a single occurrence.
        if (how == WalkEnd::NoRule) keep(base, start, end);
        if (how == WalkEnd::Spent)
            m_skipped << QStringLiteral("the repeat rule of event \"%1\"").arg(base.uid);
    }

    bool keep(CalendarOccurrence base, const QDateTime &start, const QDateTime &end) {
        // Both ends are inclusive: an event that ends exactly at m_from or starts exactly at m_to
        // is kept.
        if (start > m_to || end < m_from) return false;
        // `base` is a copy, so filling in the times leaves the caller's template unchanged.
        base.start = start;
        base.end = end;
        m_out << base;
        return true;
    }

    const QDateTime m_from, m_to;
    // One year past the later of today and the window's end: 2028 for a window that ends in 2027
    // when read in 2025.
    const int m_lastYear;
    const CalendarLimits &m_limits;
    Budget m_file;
    QList<CalendarOccurrence> &m_out;
    QStringList &m_skipped;
    // Set only while read() runs.
    Zones *m_zones = nullptr;
    QSet<Override> m_overrides;
};

// libical keeps state shared by every caller (its error state, zone data): one reader at a time.
QMutex &readerLock() {
    static QMutex lock;
    return lock;
}

// The caller must hold readerLock().
QList<CalendarOccurrence> parseLocked(const QByteArray &text, const QDateTime &from, const QDateTime &to,
                                      const CalendarLimits &limits, QStringList &skipped) {
    // Otherwise libical may abort the whole process on malformed input.
    icalerror_set_errors_are_fatal(0);
    QList<CalendarOccurrence> out;
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root) return out;
    EventReader reader(from.toUTC(), to.toUTC(), limits, out, skipped);
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        // libical returns a lone calendar as the root itself, and wraps several top-level
        // components in an XROOT.
        reader.read(root);
    } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        // The body is empty because read() runs in the condition, which also ends the loop once
        // the file's budget is spent.
        for (auto *cal = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
             cal && reader.read(cal);
             cal = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT)) {
        }
    }
    // By now `out` holds copies of all text and times, and the zones that pointed into the tree
    // went away with read().
    icalcomponent_free(root);
    return out;
}

} // namespace

QList<CalendarOccurrence> ICalendar::parse(const QByteArray &text, const QDateTime &from, const QDateTime &to,
                                           const CalendarLimits &limits, QStringList *skipped) {
    QMutexLocker lock(&readerLock());
    QStringList cut;
    QList<CalendarOccurrence> out = parseLocked(text, from, to, limits, cut);
    // Replaces what the caller's list held before, so an empty list means that nothing was cut.
    if (skipped) *skipped = cut;
    return out;
}

} // namespace pevrix
