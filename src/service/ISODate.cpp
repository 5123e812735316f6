#include "ISODate.h"

#include <QRegularExpression>

namespace pevrix::ISODate {

std::optional<QDateTime> parseWithFractions(const QString &text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d+)(Z|([+-])(\d{2}):(\d{2}))$)"));
    const auto m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return m.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    // Milliseconds from the first three digits of the fraction; further digits are dropped.
    const int ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), ms);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        if (number(10) > 23 || number(11) > 59) return std::nullopt;
        offset = (number(10) * 60 + number(11)) * 60 * (m.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    const QDateTime utc = QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
    // The offset may move the moment out of the years 0001-9999, which withFractions cannot write
    // in a form this function reads back.
    if (utc.date().year() < 1 || utc.date().year() > 9999) return std::nullopt;
    return utc;
}

QString withFractions(const QDateTime &moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

} // namespace pevrix::ISODate
