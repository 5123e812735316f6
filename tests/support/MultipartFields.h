#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

namespace pevrix::test {

// The parts of a multipart/form-data body by their names: what a service sees of an upload.
struct MultipartFields {
    struct Part {
        QByteArray data;
        QByteArray fileName;    // empty for a text field
        QByteArray contentType; // empty when the part gave none
    };
    QMap<QByteArray, Part> parts;

    bool has(const QByteArray &name) const { return parts.contains(name); }
    // A text field's value, "" when absent.
    QString text(const QByteArray &name) const { return QString::fromUtf8(parts.value(name).data); }

    // Reads `body` sent with `contentType` ("multipart/form-data; boundary=…"); nothing when the
    // type names no boundary or the body is not closed by it.
    static std::optional<MultipartFields> read(const QByteArray &contentType, const QByteArray &body);
};

} // namespace pevrix::test
