#pragma once

#include "ContextFile.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace pevrix {

// How the assistant answers: instructions and reference documents, shown with a name, a symbol
// name and a one-line summary. Built-in modes have short fixed ids, the user's an upper-case UUID.
struct Mode {
    QString id;
    QString name;
    QString icon;
    QString summary;
    QString instructions;
    QList<ContextFile> files;
    bool builtIn = false;
    std::optional<QString> group;

    QJsonObject toJson() const;
    static std::optional<Mode> fromJson(const QJsonObject &o);

    // Two modes are equal when id, name, instructions and the files' ids (in order) are.
    bool operator==(const Mode &other) const;
};

} // namespace pevrix
