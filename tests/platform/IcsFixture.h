#pragma once
// iCalendar text for tests, written relative to a given moment.

#include "platform/ICalendar.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace pevrix::test {

// Whole seconds, as iCalendar keeps them.
inline QDateTime nowInSeconds() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.addMSecs(-now.time().msec());
}

inline QString icsTime(const QDateTime &t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One VEVENT; `extra` lines (without line ends) go inside it.
inline QByteArray icsEvent(const QString &uid, const QDateTime &start, const QDateTime &end,
                           const QString &summary, const QStringList &extra = {}) {
    QStringList lines{QStringLiteral("BEGIN:VEVENT")};
    if (!uid.isEmpty()) lines << "UID:" + uid;
    lines << "DTSTAMP:20260101T000000Z"
          << "DTSTART:" + icsTime(start) << "DTEND:" + icsTime(end);
    if (!summary.isNull()) lines << "SUMMARY:" + summary;
    lines << extra << QStringLiteral("END:VEVENT");
    return (lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8();
}

inline QByteArray icsCalendar(const QList<QByteArray> &components) {
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Pevrix tests//EN\r\n";
    for (const QByteArray &c : components)
        text += c;
    return text + "END:VCALENDAR\r\n";
}

inline QList<QDateTime> starts(const QList<CalendarOccurrence> &list) {
    QList<QDateTime> out;
    for (const auto &o : list)
        out << o.start;
    return out;
}

// Berlin's rules under a name the system's zone database does not know, as calendar exports
// write them.
inline QByteArray ownZone(const QByteArray &tzid) {
    return "BEGIN:VTIMEZONE\r\nTZID:" + tzid +
           "\r\n"
           "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
           "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
           "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
           "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
}

// A zone whose rule changes it every minute since 1970 (222 bytes): libical would expand
// millions of changes before answering.
inline const QByteArray kMinutelyZone =
    "BEGIN:VTIMEZONE\r\nTZID:Minutely\r\nBEGIN:STANDARD\r\n"
    "DTSTART:19700101T000000\r\nRRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

inline QByteArray repeating(const QString &uid, const QDateTime &first, const QByteArray &rule,
                            const QByteArray &zone = {}) {
    const QByteArray start =
        zone.isEmpty() ? icsTime(first).toUtf8() : first.toString("yyyyMMdd'T'HHmmss").toUtf8();
    return "BEGIN:VEVENT\r\nUID:" + uid.toUtf8() + "\r\nDTSTART" + (zone.isEmpty() ? "" : ";TZID=" + zone) +
           ":" + start + "\r\nDURATION:PT30M\r\nRRULE:" + rule + "\r\nEND:VEVENT\r\n";
}

} // namespace pevrix::test
