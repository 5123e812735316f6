#pragma once
// The account's strict readers of answers and of session.json.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace pevrix::AccountJson {

// Strict readers of answers: a member of the wrong type is missing, and a list or map with one
// element of the wrong type is missing as a whole.
inline std::optional<QString> text(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
inline bool flag(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}
inline std::optional<QJsonObject> object(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isObject() ? std::optional<QJsonObject>(v.toObject()) : std::nullopt;
}
inline QList<QJsonObject> objects(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) return {};
    QList<QJsonObject> list;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isObject()) return {};
        list.append(e.toObject());
    }
    return list;
}
inline QStringList texts(const QJsonObject &o, const char *key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isArray()) return {};
    QStringList list;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString()) return {};
        list.append(e.toString());
    }
    return list;
}
// An object whose every value is an object, else empty.
inline QJsonObject objectMap(const QJsonObject &o, const char *key) {
    const auto map = object(o, key);
    if (!map) return {};
    for (const QJsonValue &e : *map)
        if (!e.isObject()) return {};
    return *map;
}

} // namespace pevrix::AccountJson
