#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace pevrix {

// One recognised utterance of a session: "You" for the microphone, "Them" for the computer's
// sound output.
struct TranscriptLine {
    QUuid id;
    QString speaker;
    QString text;
    QDateTime time;
    std::optional<QString> translation;

    QJsonObject toJson() const;
    static std::optional<TranscriptLine> fromJson(const QJsonObject &o);

    bool operator==(const TranscriptLine &) const = default;
};

} // namespace pevrix
