#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace pevrix::ISODate {

// The one date form of the account: internet date-time with fractional seconds. Reading takes
// any offset ("Z" or ±hh:mm) and needs the fraction, and refuses a moment outside the years
// 0001-9999 in UTC; writing is UTC with three digits and "Z".
std::optional<QDateTime> parseWithFractions(const QString &text);
QString withFractions(const QDateTime &moment);

} // namespace pevrix::ISODate
