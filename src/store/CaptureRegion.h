#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QRectF>
#include <optional>

namespace pevrix {

// The stored screen area for screenshots: a display and a rectangle in its own top-left-origin
// coordinates. JSON: {"display":1,"rect":[[x,y],[width,height]]}.
struct CaptureRegion {
    quint32 display = 0;
    QRectF rect;

    QJsonObject toJson() const;
    static std::optional<CaptureRegion> fromJson(const QJsonObject &o);
    QByteArray toBlob() const;
    static std::optional<CaptureRegion> fromBlob(const QByteArray &blob);

    bool operator==(const CaptureRegion &) const = default;
};

} // namespace pevrix
