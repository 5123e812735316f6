#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace pevrix {

// Dates as the history, the saved-session chips and the calendar page show them. Every function
// takes the moment "now", the time zone and the locale, so the texts can be checked at fixed times.

// The date chip of a session or meeting: "Today", "Yesterday" or the day as "MMM d", then ", "
// and the time as "h:mm AP"; days are counted from `now` in `zone`.
QString chipDate(const QDateTime &at, const QDateTime &now = QDateTime::currentDateTime(),
                 const QLocale &locale = QLocale(), const QTimeZone &zone = QTimeZone::systemTimeZone());

// When an upcoming meeting starts, from `now`: "Now" (begun, or less than a minute ahead),
// "in 5m", "Tomorrow" (an hour or more ahead, on the next calendar day), else "in 2h".
QString relative(const QDateTime &at, const QDateTime &now,
                 const QTimeZone &zone = QTimeZone::systemTimeZone());

// The clock time of `at` in `zone`: "3:05 PM".
QString clockTime(const QDateTime &at, const QLocale &locale = QLocale(),
                  const QTimeZone &zone = QTimeZone::systemTimeZone());

// The calendar day `at` falls on in `zone`.
QDate dayOf(const QDateTime &at, const QTimeZone &zone = QTimeZone::systemTimeZone());

// A day section's header: "WED, MAR 05, 2025".
QString dayHeader(const QDate &day, const QLocale &locale = QLocale());

} // namespace pevrix
