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
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}
int digit(QChar c) {
    return c.unicode() - '0';
}
bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}
// `n` decimal digits at `pos`, or -1.
int number(QStringView t, qsizetype pos, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!isDigit(t[pos + i])) return -1;
        v = v * 10 + digit(t[pos + i]);
    }
    return v;
}
} // namespace

std::optional<QUuid> parseUuid(QStringView text) {
    if (text.size() != 36) return std::nullopt;
    uchar bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != u'-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes[n++] = uchar(hi * 16 + lo);
        i += 2;
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(bytes), 16));
}

std::optional<QUuid> uuid(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return parseUuid(v.toString());
}

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QDateTime> parseDate(QStringView t) {
    // yyyy-MM-ddTHH:mm:ss then Z or +HH:MM / -HH:MM
    if (t.size() != 20 && t.size() != 25) return std::nullopt;
    if (t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':') return std::nullopt;
    const int y = number(t, 0, 4), mo = number(t, 5, 2), d = number(t, 8, 2);
    const int h = number(t, 11, 2), mi = number(t, 14, 2), s = number(t, 17, 2);
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
    int offset = 0;
    if (t.size() == 20) {
        if (t[19] != u'Z') return std::nullopt;
    } else {
        const QChar sign = t[19];
        if ((sign != u'+' && sign != u'-') || t[22] != u':') return std::nullopt;
        const int oh = number(t, 20, 2), om = number(t, 23, 2);
        if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 60 + om) * 60 * (sign == u'-' ? -1 : 1);
    }
    const QDate day(y, mo, d);
    const QTime time(h, mi, s);
    if (!day.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(day, time, Qt::UTC).addSecs(-offset);
}

std::optional<QDateTime> date(const QJsonObject &o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return parseDate(v.toString());
}

QString dateText(const QDateTime &time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace pevrix::RecordJson
