#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pevrix {

// One occurrence of a calendar event; a recurring event gives one per date.
struct CalendarOccurrence {
    QString uid;                  // empty when the event has none
    std::optional<QString> title; // absent when the event has no SUMMARY
    QDateTime start, end;         // UTC; an all-day event runs from local midnight to midnight
    bool allDay = false;
    QStringList attendees; // ATTENDEE names (CN) in the file's order; nameless ones left out
};

// The work one calendar file may take after parsing, in steps and in processor time of the
// parsing thread. A step is a period a repeat rule walks
// through or an occurrence it gives; the walk starts near the window unless the rule counts its
// occurrences (COUNT), which must be walked from the first. A time zone the file defines is used
// only when its own rules give few enough changes.
struct CalendarLimits {
    qint64 stepsPerRule = 200'000;
    qint64 msPerRule = 250;
    qint64 stepsPerFile = 2'000'000;
    qint64 msPerFile = 3'000;
    int changesPerZone = 10'000;
};

// The reader of iCalendar text: events in a window of time, with their repeat rules expanded.
// It touches no file and no object, so it may run on any thread; calls from several threads take
// turns.
namespace ICalendar {

inline constexpr int kMaxOccurrencesPerEvent = 1000; // kept in the window, per event

// Occurrences overlapping [from, to], events in file order, the occurrences of one event by date.
// `skipped` receives what the limits cut off: a repeat rule, a time zone, the rest of the file.
QList<CalendarOccurrence> parse(const QByteArray &text, const QDateTime &from, const QDateTime &to,
                                const CalendarLimits &limits = {}, QStringList *skipped = nullptr);

} // namespace ICalendar

} // namespace pevrix
