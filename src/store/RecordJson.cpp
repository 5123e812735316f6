/*
 * Reads single JSON values and checks UUIDs and dates character by character, with nullopt for
 * whatever does not fit. uuid() and date() first require a string and then use the same parsers as
 * callers with plain text. Both kinds of string view run through one template per format, which
 * reads characters only through at(). uuidText() and dateText() are the writing side.
 */
#include "RecordJson.h"

#include <QTimeZone>

namespace pevrix::RecordJson {

std::optional<QString> string(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<std::optional<QString>> optionalString(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    // The inner type is spelled out: a plain nullopt here would make the outer optional empty,
    // which means failure.
    if (v.isUndefined() || v.isNull()) return std::optional<QString>();
    if (!v.isString()) return std::nullopt;
    return std::optional<QString>(v.toString());
}

std::optional<bool> boolean(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<QJsonArray> array(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isArray()) return std::nullopt;
    return v.toArray();
}

namespace {

char16_t at(QStringView t, qsizetype i) {
    return t[i].unicode();
}
// toLatin1() gives a char, which may be signed: without uchar, 0xE9 could become 0xFFE9.
char16_t at(QLatin1StringView t, qsizetype i) {
    return uchar(t[i].toLatin1());
}

int hexValue(char16_t u) {
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// `n` decimal digits at `pos`, or -1.
template <typename View> int number(View t, qsizetype pos, int n) {
    // The caller checks the length beforehand. "2026" builds up as 2, 20, 202, 2026; a sign or a
    // space gives -1.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = at(t, pos + i);
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The hyphens leave groups of 8, 4, 4, 4 and 12 digits, all even, so a pair never spans a hyphen
// and exactly 16 bytes are filled. "7f" becomes 7 * 16 + 15 = 127.
template <typename View> std::optional<QUuid> uuidFrom(View text) {
    if (text.size() != 36) return std::nullopt;
    uchar bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (at(text, i) != u'-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(at(text, i)), lo = hexValue(at(text, i + 1));
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = uchar(hi * 16 + lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16));
}

bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    // The year is counted from March, so a leap day comes last. 1970-01-01 gives y 1969, era 4,
    // yoe 369, doy 306 and doe 135080: 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

template <typename View> std::optional<QDateTime> dateFrom(View t) {
    // yyyy-MM-ddTHH:mm:ss then Z or +HH:MM / -HH:MM
    if (t.size() != 20 && t.size() != 25) return std::nullopt;
    if (at(t, 4) != u'-' || at(t, 7) != u'-' || at(t, 10) != u'T' || at(t, 13) != u':' || at(t, 16) != u':')
        return std::nullopt;
    const int y = number(t, 0, 4), mo = number(t, 5, 2), d = number(t, 8, 2);
    const int h = number(t, 11, 2), mi = number(t, 14, 2), s = number(t, 17, 2);
    // The -1 that number() gives for a non-digit fails these tests too. The month has to pass
    // before it indexes kDays.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d > kDays[mo - 1] + (mo == 2 && isLeap(y) ? 1 : 0)) return std::nullopt;
    qint64 offset = 0;
    if (t.size() == 20) {
        if (at(t, 19) != u'Z') return std::nullopt;
    } else {
        const char16_t sign = at(t, 19);
        if ((sign != u'+' && sign != u'-') || at(t, 22) != u':') return std::nullopt;
        const int oh = number(t, 20, 2), om = number(t, 23, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 60 + om) * 60 * (sign == u'-' ? -1 : 1);
    }
    // Local time minus offset is UTC: 14:05 at +02:00 has offset 7200 and becomes 12:05.
    const qint64 secs = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s - offset;
    // The offset may move the moment out of the years 0001-9999, which the written form cannot hold.
    constexpr qint64 first = daysFromCivil(1, 1, 1) * 86400, end = daysFromCivil(10000, 1, 1) * 86400;
    // 0001-01-01T00:00:00+02:00 falls two hours before the first moment and is refused.
    if (secs < first || secs >= end) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(secs * 1000, Qt::UTC);
}

} // namespace

std::optional<QUuid> parseUuid(QStringView text) {
    return uuidFrom(text);
}
std::optional<QUuid> parseUuid(QLatin1StringView text) {
    return uuidFrom(text);
}
std::optional<QDateTime> parseDate(QStringView text) {
    return dateFrom(text);
}
std::optional<QDateTime> parseDate(QLatin1StringView text) {
    return dateFrom(text);
}

std::optional<QUuid> uuid(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return parseUuid(v.toString());
}

// SessionFolderReader compares file names with this exact text, so the case matters.
QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> date(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return parseDate(v.toString());
}

// The Z is quoted text, printed whatever the zone, so the time has to be turned into UTC first.
QString dateText(const QDateTime &time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace pevrix::RecordJson
