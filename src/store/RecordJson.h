#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// Strict readers for the JSON records we store: a missing required key or a value of the wrong
// type is a failure, never a silent default.
namespace pevrix::RecordJson {

std::optional<QString> string(const QJsonObject &o, QLatin1String key);
// Absent when the key is missing or null; a failure (nullopt outer) when it holds another type.
std::optional<std::optional<QString>> optionalString(const QJsonObject &o, QLatin1String key);
std::optional<bool> boolean(const QJsonObject &o, QLatin1String key);
std::optional<QJsonArray> array(const QJsonObject &o, QLatin1String key);

// Every element of `a` decoded by T::fromJson; a failure when any element is not such an object.
template <typename T> std::optional<QList<T>> list(const QJsonArray &a) {
    QList<T> out;
    out.reserve(a.size());
    for (const QJsonValue &v : a) {
        auto item = v.isObject() ? T::fromJson(v.toObject()) : std::nullopt;
        if (!item) return std::nullopt;
        out.append(std::move(*item));
    }
    return out;
}

// UUIDs: 8-4-4-4-12 hexadecimal digits, nothing else (no braces, no other forms).
std::optional<QUuid> parseUuid(QStringView text);
std::optional<QUuid> parseUuid(QLatin1StringView text);
std::optional<QUuid> uuid(const QJsonObject &o, QLatin1String key);
// Upper-case with hyphens, 36 characters.
QString uuidText(const QUuid &id);

// ISO 8601 internet date and time with whole seconds: "2026-01-31T14:05:09Z", or with a numeric
// offset ("+02:00") in place of "Z". Fractions of a second do not parse, nor a moment outside the
// years 0001-9999 in UTC (which dateText could not write back).
std::optional<QDateTime> parseDate(QStringView text);
std::optional<QDateTime> parseDate(QLatin1StringView text);
std::optional<QDateTime> date(const QJsonObject &o, QLatin1String key);
// Written in UTC with whole seconds and "Z".
QString dateText(const QDateTime &time);

} // namespace pevrix::RecordJson
