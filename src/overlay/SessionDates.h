#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace pevrix {

// The date chip of a session or meeting: "Today", "Yesterday" or the day as "MMM d", then ", "
// and the time as "h:mm AP", in `locale` and local time; days are counted from `now`.
QString chipDate(const QDateTime &at, const QDateTime &now = QDateTime::currentDateTime(),
                 const QLocale &locale = QLocale());

} // namespace pevrix
