/*
 * Turns moments into short display texts. Days are compared as calendar dates in the given zone,
 * not as spans of 24 hours, so both moments go through the same zone first.
 */
#include "SessionDates.h"

namespace pevrix {

QDate dayOf(const QDateTime &at, const QTimeZone &zone) {
    return at.toTimeZone(zone).date();
}

QString clockTime(const QDateTime &at, const QLocale &locale, const QTimeZone &zone) {
    return locale.toString(at.toTimeZone(zone).time(), QStringLiteral("h:mm AP"));
}

QString chipDate(const QDateTime &at, const QDateTime &now, const QLocale &locale, const QTimeZone &zone) {
    const QDateTime local = at.toTimeZone(zone);
    const QDate today = dayOf(now, zone);
    QString day;
    // At 12:10 AM, a session from 11:50 PM counts as "Yesterday" although only 20 minutes have
    // passed.
    if (local.date() == today)
        day = QStringLiteral("Today");
    else if (local.date() == today.addDays(-1))
        day = QStringLiteral("Yesterday");
    else
        day = locale.toString(local.date(), QStringLiteral("MMM d"));
    return day + QStringLiteral(", ") + locale.toString(local.time(), QStringLiteral("h:mm AP"));
}

QString relative(const QDateTime &at, const QDateTime &now, const QTimeZone &zone) {
    // Whole minutes, truncated toward zero.
    const qint64 minutes = now.msecsTo(at) / 60000;
    if (minutes <= 0) return QStringLiteral("Now");
    // Tested before the day, so a meeting 30 minutes ahead but past midnight reads "in 30m", not
    // "Tomorrow". From an hour on, the hours are cut: 119 minutes on the same day give "in 1h",
    // and 50 hours ahead gives "in 50h".
    if (minutes < 60) return QStringLiteral("in %1m").arg(minutes);
    if (dayOf(at, zone) == dayOf(now, zone).addDays(1)) return QStringLiteral("Tomorrow");
    return QStringLiteral("in %1h").arg(minutes / 60);
}

QString dayHeader(const QDate &day, const QLocale &locale) {
    return locale.toString(day, QStringLiteral("ddd, MMM dd, yyyy")).toUpper();
}

} // namespace pevrix
