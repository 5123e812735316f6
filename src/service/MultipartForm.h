#pragma once

#include <QByteArray>
#include <QString>

namespace pevrix {

// A multipart/form-data body written byte for byte: each part is "--" boundary CRLF, its header
// lines, an empty line, its bytes and CRLF; the body ends with "--" boundary "--" CRLF.
class MultipartForm {
public:
    explicit MultipartForm(QByteArray boundary = randomBoundary());

    // "pevrix-" and a new random UUID in upper case.
    static QByteArray randomBoundary();

    const QByteArray &boundary() const { return m_boundary; }
    QByteArray contentType() const { return "multipart/form-data; boundary=" + m_boundary; }

    // Adds a text part. A value that holds the boundary would end the part early, so it is
    // refused: nothing is added and the answer is false.
    [[nodiscard]] bool addField(const QByteArray &name, const QString &value);
    // Adds a file part with its own type; refused like a field when the bytes hold the boundary.
    [[nodiscard]] bool addFile(const QByteArray &name, const QByteArray &fileName,
                               const QByteArray &contentType, const QByteArray &bytes);

    // The whole body, closing delimiter included.
    QByteArray body() const;

private:
    void openPart(const QByteArray &disposition);

    QByteArray m_boundary;
    QByteArray m_parts;
};

} // namespace pevrix
