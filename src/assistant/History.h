#pragma once

#include "store/MeetingSession.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// The history screen's decisions, apart from the model so they can be checked as tables.
namespace pevrix::History {

// What the history screen lists: the row that asks about past meetings (while a search text is
// typed), then the sessions found, newest first by start.
struct Rows {
    bool askRow = false;
    QList<MeetingSession> sessions;
    qsizetype count() const { return sessions.size() + (askRow ? 1 : 0); }
};

// The search text as the rows use it: without spaces and tabs at its ends.
QString trimmedQuery(const QString &query);
// The rows for an already trimmed query and the sessions the store found for it. The store keeps
// a newly saved session at the front whatever its start, so they are sorted here (stably).
Rows rows(const QString &trimmedQuery, QList<MeetingSession> found);

// The selection after an arrow press, clamped to the rows; nothing with no rows.
std::optional<int> moved(int selection, int delta, qsizetype rowCount);

// What Return or a click does with the selected row.
struct Action {
    enum class Kind { Nothing, AskAboutMeetings, OpenSession };
    Kind kind = Kind::Nothing;
    QString question; // askAboutMeetings: the search text as given
    QUuid session;    // openSession
    bool operator==(const Action &) const = default;
};
Action action(const Rows &rows, int selection, const QString &query);

// The file name proposed for a session's Markdown: "/" as "-", control characters as spaces, cut
// on a user-perceived character to at most 200 bytes of UTF-8, then ".md".
QString markdownFileName(const QString &title);

} // namespace pevrix::History
