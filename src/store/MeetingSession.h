#pragma once

#include "SavedTurn.h"
#include "TranscriptLine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <cmath>
#include <optional>

namespace pevrix {

// A saved listening period (or, with kind "chat", the exchanges answered outside one).
struct MeetingSession {
    QUuid id;
    QString title;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    QList<TranscriptLine> lines;
    QList<SavedTurn> chat;
    QString summary;
    std::optional<QStringList> attendees;
    std::optional<QString> kind;
    // Seconds listened over all its periods; absent in older files (endedAt − startedAt then).
    std::optional<qint64> duration;

    bool isChat() const { return kind && *kind == QLatin1String("chat"); }

    // The title, or "Untitled session" when it is empty or exactly "Meeting".
    QString displayTitle() const;
    // "[HH:mm:ss] Speaker: text" per line, local time, joined with line feeds.
    QString transcriptText() const;
    // The trailing label of a history row: "3 questions" for a chat, else durationText().
    QString historyTrailing() const;
    // Length listened, else until endedAt, or until now while it runs: "1m" … "59m", "1h 0m".
    QString durationText() const;
    // Whole seconds listened: the stored duration, else from startedAt to endedAt (or `now`).
    qint64 listenedSeconds(const QDateTime &now) const;

    QJsonObject toJson() const;
    static std::optional<MeetingSession> fromJson(const QJsonObject &o);

    bool operator==(const MeetingSession &) const = default;
};

// Whole minutes of `length` (at least 1) as "Nm" below an hour, else "Hh Mm".
QString durationText(std::chrono::seconds length);
// A stored duration: a whole number that a double holds exactly.
inline bool wholeSeconds(double value) {
    return value > -9007199254740992.0 && value < 9007199254740992.0 && value == std::trunc(value);
}
// "1 question", "3 questions", "0 questions".
QString questionCountText(qsizetype count);

} // namespace pevrix
