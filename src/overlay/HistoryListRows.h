#pragma once

#include "assistant/History.h"
#include "capture/CalendarService.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

namespace pevrix {

// What the history list shows, row by row, as a pure function of the search text, the model's
// rows, the calendar and the selection. The list widget only draws these rows.
namespace HistoryListRows {

struct Row {
    enum class Kind {
        ask,            // "Ask AI about your meetings: “…”"
        upcomingHeader, // "Upcoming" with the refresh button
        meeting,        // an upcoming meeting; starts a session
        connect,        // "Connect your calendar"
        noMeetings,     // "No upcoming meetings in the next two days."
        divider,
        dayHeader,
        session,
        empty, // "No sessions yet. …"
    };
    Kind kind = Kind::empty;
    QString icon, title;
    QString trailing, time; // empty: none
    // The keyboard selection index (the ask row 0, then the sessions in the model's order); -1
    // for rows that take no part in the selection.
    int number = -1;
    bool selected = false;
    QUuid session;     // session rows
    QString meetingId; // meeting rows
    QDate day;         // day headers

    bool clickable() const {
        return kind == Kind::ask || kind == Kind::meeting || kind == Kind::connect || kind == Kind::session;
    }
    bool operator==(const Row &) const = default;
};

struct Input {
    QString query; // the search text as typed
    History::Rows rows;
    bool calendarConnected = false;
    QList<CalendarService::Upcoming> upcoming;
    int selection = 0;
    QDateTime now;
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
};

// The sessions keep the model's order and take their numbers from it; a new day section starts
// wherever the day changes, so nothing is sorted again.
QList<Row> build(const Input &input);

extern const QString kConnectTitle;
extern const QString kNoMeetings;
extern const QString kEmpty;
QString askTitle(const QString &query);

} // namespace HistoryListRows
} // namespace pevrix
