/*
 * Converts a capture region to JSON and back, as an object or as that object's compact bytes. The
 * blob pair wraps the object pair, so the checks on the members sit in fromJson(). Reading is all
 * or nothing: one bad member gives nullopt.
 */
#include "CaptureRegion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace pevrix {

namespace {
std::optional<std::pair<double, double>> pair(const QJsonValue &v) {
    if (!v.isArray()) return std::nullopt;
    const QJsonArray a = v.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble()) return std::nullopt;
    return std::pair{a[0].toDouble(), a[1].toDouble()};
}
} // namespace

QJsonObject CaptureRegion::toJson() const {
    // The cast settles which QJsonValue constructor is meant; a double holds every quint32
    // exactly.
    return {{"display", double(display)},
            {"rect", QJsonArray{QJsonArray{rect.x(), rect.y()}, QJsonArray{rect.width(), rect.height()}}}};
}

std::optional<CaptureRegion> CaptureRegion::fromJson(const QJsonObject &o) {
    const QJsonValue d = o.value("display");
    if (!d.isDouble()) return std::nullopt;
    const double id = d.toDouble();
    // Checked before the cast, since converting an out-of-range double is undefined: -1, 1.5 and
    // 4294967296 are refused.
    if (id < 0 || id > 4294967295.0 || std::floor(id) != id) return std::nullopt;
    const QJsonValue r = o.value("rect");
    if (!r.isArray() || r.toArray().size() != 2) return std::nullopt;
    const auto origin = pair(r.toArray()[0]);
    const auto size = pair(r.toArray()[1]);
    if (!origin || !size) return std::nullopt;
    return CaptureRegion{quint32(id), QRectF(origin->first, origin->second, size->first, size->second)};
}

QByteArray CaptureRegion::toBlob() const {
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<CaptureRegion> CaptureRegion::fromBlob(const QByteArray &blob) {
    const QJsonDocument doc = QJsonDocument::fromJson(blob);
    // Bytes that don't parse give a null document, which fails this test too.
    if (!doc.isObject()) return std::nullopt;
    return fromJson(doc.object());
}

} // namespace pevrix
