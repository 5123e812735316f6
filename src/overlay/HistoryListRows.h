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
        Ask,            // "Ask AI about your meetings: “…”"
        UpcomingHeader, // "Upcoming" with the refresh button
        Meeting,        // an upcoming meeting; starts a Session
        Connect,        // "Connect your calendar"
        NoMeetings,     // "No upcoming meetings in the next two days."
        Divider,
        DayHeader,
        Session,
        Empty, // "No sessions yet. …"
    };
    Kind kind = Kind::Empty;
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
        return kind == Kind::Ask || kind == Kind::Meeting || kind == Kind::Connect || kind == Kind::Session;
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
    // Sessions whose save failed and has not landed yet: their rows say so.
    QList<QUuid> unsaved;
};

// The sessions keep the model's order and take their numbers from it; a new day section starts
// wherever the day changes, so nothing is sorted again.
QList<Row> build(const Input &input);

extern const QString kConnectTitle;
extern const QString kNotSaved;
extern const QString kNoMeetings;
extern const QString kEmpty;
QString askTitle(const QString &query);

} // namespace HistoryListRows
} // namespace pevrix
