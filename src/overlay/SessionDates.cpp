/*
 * Compares calendar days after converting both moments to local time, so 23:50 seen at 00:10
 * already counts as "Yesterday", though only twenty minutes have passed.
 */
#include "SessionDates.h"

namespace pevrix {

QString chipDate(const QDateTime &at, const QDateTime &now, const QLocale &locale) {
    const QDateTime local = at.toLocalTime();
    const QDate today = now.toLocalTime().date();
    QString day;
    if (local.date() == today)
        day = QStringLiteral("Today");
    else if (local.date() == today.addDays(-1))
        day = QStringLiteral("Yesterday");
    else
        day = locale.toString(local.date(), QStringLiteral("MMM d"));
    return day + QStringLiteral(", ") + locale.toString(local.time(), QStringLiteral("h:mm AP"));
}

} // namespace pevrix
