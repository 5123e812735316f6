#pragma once

#include "platform/DocumentText.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace pevrix {

struct LoadedContextFile;

// A reference document of a mode: its file name and the whole text extracted from it.
struct ContextFile {
    QUuid id;
    QString name;
    QString text;

    QJsonObject toJson() const;
    static std::optional<ContextFile> fromJson(const QJsonObject &o);

    // Reads a document (PDF, Word, OpenDocument, RTF, HTML or UTF-8 text) as a new reference file;
    // no file when it cannot be read, is past the size caps or holds only white space. Blocking;
    // callable from a worker thread.
    static LoadedContextFile load(const QString &path, const DocumentText::Options &options = {});

    bool operator==(const ContextFile &) const = default;
};

struct LoadedContextFile {
    std::optional<ContextFile> file;
    QString error; // when there is no file: why, in one sentence the user can read
};

} // namespace pevrix
