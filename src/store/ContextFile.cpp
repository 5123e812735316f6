/*
 * Builds reference files from documents on disk and converts them to and from JSON. A loaded file
 * gets a fresh id, which the JSON then carries, so a file read back keeps its identity while
 * loading the same path twice gives two ids.
 */
#include "ContextFile.h"

#include "RecordJson.h"

#include <QFileInfo>

namespace pevrix {

QJsonObject ContextFile::toJson() const {
    return {{"id", RecordJson::uuidText(id)}, {"name", name}, {"text", text}};
}

std::optional<ContextFile> ContextFile::fromJson(const QJsonObject &o) {
    const auto id = RecordJson::uuid(o, QLatin1String("id"));
    const auto name = RecordJson::string(o, QLatin1String("name"));
    const auto text = RecordJson::string(o, QLatin1String("text"));
    if (!id || !name || !text) return std::nullopt;
    return ContextFile{*id, *name, *text};
}

LoadedContextFile ContextFile::load(const QString &path, const DocumentText::Options &options) {
    DocumentText::Result read = DocumentText::read(path, options);
    if (!read.text) return {std::nullopt, read.error};
    // Trimming serves the test only; the text is kept with its outer white space.
    if (read.text->trimmed().isEmpty()) return {std::nullopt, QStringLiteral("The file holds no text.")};
    return {ContextFile{QUuid::createUuid(), QFileInfo(path).fileName(), std::move(*read.text)}, {}};
}

} // namespace pevrix
