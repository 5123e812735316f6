#pragma once
// iCalendar text for tests, written relative to a given moment.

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

} // namespace pevrix::test
