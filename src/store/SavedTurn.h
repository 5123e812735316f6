#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace pevrix {

// One question with its Markdown answer, kept in a session.
struct SavedTurn {
    QString question;
    QString answer;

    QJsonObject toJson() const;
    static std::optional<SavedTurn> fromJson(const QJsonObject &o);

    bool operator==(const SavedTurn &) const = default;
};

} // namespace pevrix
