#include "ContextFile.h"

#include "RecordJson.h"
#include "platform/DocumentText.h"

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

std::optional<ContextFile> ContextFile::load(const QString &path) {
    const auto text = DocumentText::read(path);
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return ContextFile{QUuid::createUuid(), QFileInfo(path).fileName(), *text};
}

} // namespace pevrix
