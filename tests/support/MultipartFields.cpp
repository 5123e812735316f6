/*
 * Splits an upload body into its parts in one forward pass: the boundary comes from the content
 * type, then the loop steps from delimiter to delimiter until the closing one. Broken framing
 * gives nothing at all, not the parts read so far.
 */
#include "MultipartFields.h"

#include <QList>

namespace pevrix::test {

namespace {

// The value of `key="…"` (or key=… up to ';') in a header line.
QByteArray parameter(const QByteArray &line, const QByteArray &key) {
    // A whole parameter name: "name" is not the end of "filename".
    qsizetype at = line.indexOf(key + '=');
    // In `form-data; filename="a.txt"; name="f"` the first "name=" follows an "e", so the search
    // moves on to the one after the space.
    while (at > 0 && line.at(at - 1) != ' ' && line.at(at - 1) != ';')
        at = line.indexOf(key + '=', at + 1);
    if (at < 0) return {};
    qsizetype from = at + key.size() + 1;
    if (from < line.size() && line.at(from) == '"') {
        const qsizetype end = line.indexOf('"', from + 1);
        return end < 0 ? QByteArray() : line.mid(from + 1, end - from - 1);
    }
    const qsizetype end = line.indexOf(';', from);
    return line.mid(from, end < 0 ? -1 : end - from).trimmed();
}

} // namespace

std::optional<MultipartFields> MultipartFields::read(const QByteArray &contentType, const QByteArray &body) {
    if (!contentType.startsWith("multipart/form-data")) return std::nullopt;
    const QByteArray boundary = parameter(contentType, "boundary");
    if (boundary.isEmpty()) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter)) return std::nullopt;
    MultipartFields fields;
    qsizetype at = delimiter.size();
    for (;;) {
        if (body.mid(at, 2) == "--") return fields; // the closing delimiter
        if (body.mid(at, 2) != "\r\n") return std::nullopt;
        at += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", at);
        if (headersEnd < 0) return std::nullopt;
        Part part;
        QByteArray name;
        // Splitting at "\n" leaves a "\r" on the lines, which trimmed() takes off. The lower-case
        // copy serves matching only, so values keep their case.
        for (const QByteArray &line : body.mid(at, headersEnd - at).split('\n')) {
            const QByteArray l = line.trimmed();
            const QByteArray lower = l.toLower();
            if (lower.startsWith("content-disposition:")) {
                name = parameter(l, "name");
                part.fileName = parameter(l, "filename");
            } else if (lower.startsWith("content-type:")) {
                part.contentType = l.mid(int(qstrlen("content-type:"))).trimmed();
            }
        }
        const qsizetype dataStart = headersEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the data; an empty
        // part has next == dataStart.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0) return std::nullopt;
        part.data = body.mid(dataStart, next - dataStart);
        // A repeated name replaces the earlier part.
        fields.parts.insert(name, part);
        at = next + 2 + delimiter.size();
    }
}

} // namespace pevrix::test
