#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace pevrix {

// A reference document of a mode: its file name and the whole text extracted from it.
struct ContextFile {
    QUuid id;
    QString name;
    QString text;

    QJsonObject toJson() const;
    static std::optional<ContextFile> fromJson(const QJsonObject &o);

    // Reads a document (PDF, Word, OpenDocument, RTF, HTML or UTF-8 text) as a new reference file;
    // nothing when it cannot be read or holds only white space.
    static std::optional<ContextFile> load(const QString &path);

    bool operator==(const ContextFile &) const = default;
};

} // namespace pevrix
