/*
 * Collects the parts of a form in one byte buffer as they are added. body() puts the closing
 * delimiter on a copy, so further parts can still follow.
 */
#include "MultipartForm.h"

#include <QUuid>

namespace pevrix {

MultipartForm::MultipartForm(QByteArray boundary)
    : m_boundary(std::move(boundary)) {}

QByteArray MultipartForm::randomBoundary() {
    return "pevrix-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
}

// Stops after the first header line: the caller adds any further headers and then the empty line.
void MultipartForm::openPart(const QByteArray &disposition) {
    m_parts += "--" + m_boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
}

bool MultipartForm::addField(const QByteArray &name, const QString &value) {
    const QByteArray bytes = value.toUtf8();
    // Checked before openPart() writes, so a refusal leaves no half-open part behind.
    if (bytes.contains(m_boundary)) return false;
    openPart("name=\"" + name + '"');
    // The leading CRLF is the empty line that ends the headers.
    m_parts += "\r\n" + bytes + "\r\n";
    return true;
}

bool MultipartForm::addFile(const QByteArray &name, const QByteArray &fileName, const QByteArray &contentType,
                            const QByteArray &bytes) {
    if (bytes.contains(m_boundary)) return false;
    openPart("name=\"" + name + "\"; filename=\"" + fileName + '"');
    m_parts += "Content-Type: " + contentType + "\r\n\r\n";
    m_parts += bytes;
    m_parts += "\r\n";
    return true;
}

QByteArray MultipartForm::body() const {
    return m_parts + "--" + m_boundary + "--\r\n";
}

} // namespace pevrix
