/*
 * Builds the rows in display order in one pass: the ask row, the upcoming section, then the
 * sessions under day headers, or one empty-state row. The ask row and the sessions take
 * consecutive numbers, which are matched against the selection; headers, meetings and the other
 * rows keep -1. The current time, time zone and locale come from the input, so every text is
 * worked out for one moment and one place.
 */
#include "HistoryListRows.h"

#include "viewkit/SessionDates.h"

namespace pevrix::HistoryListRows {

// The header's extern declarations give these constants external linkage. A namespace-scope const
// without one would be local to this file, so the header must stay included above.
const QString kConnectTitle = QStringLiteral("Connect your calendar");
const QString kNotSaved = QStringLiteral("Not saved");
const QString kNoMeetings = QStringLiteral("No upcoming meetings in the next two days.");
const QString kEmpty = QStringLiteral("No sessions yet. Ask a question or press the waveform to start one.");

QString askTitle(const QString &query) {
    return QStringLiteral("Ask AI about your meetings: \u201C") + query + QStringLiteral("\u201D");
}

QList<Row> build(const Input &in) {
    QList<Row> out;
    // The 8 leaves room for the fixed rows and a few day headers. With more days the list simply
    // grows.
    out.reserve(in.rows.sessions.size() + in.upcoming.size() + 8);
    if (in.rows.askRow) {
        Row r;
        r.kind = Row::Kind::Ask;
        r.icon = QStringLiteral("sparkles");
        r.title = askTitle(in.query);
        r.number = 0;
        r.selected = in.selection == 0;
        out.append(r);
    }
    // Only for an empty field: a text of spaces hides it though it asks nothing.
    if (in.query.isEmpty()) {
        Row header;
        header.kind = Row::Kind::UpcomingHeader;
        header.title = QStringLiteral("Upcoming");
        out.append(header);
        if (!in.calendarConnected) {
            Row r;
            // The row can be clicked but keeps number -1, so the keyboard selection passes over
            // it, as it does over meetings.
            r.kind = Row::Kind::Connect;
            r.icon = QStringLiteral("calendar");
            r.title = kConnectTitle;
            out.append(r);
        } else if (in.upcoming.isEmpty()) {
            Row r;
            r.kind = Row::Kind::NoMeetings;
            r.title = kNoMeetings;
            out.append(r);
        } else {
            for (const CalendarService::Upcoming &m : in.upcoming) {
                Row r;
                r.kind = Row::Kind::Meeting;
                r.icon = QStringLiteral("calendar");
                r.title = m.title;
                r.trailing = relative(m.start, in.now, in.zone);
                r.time = clockTime(m.start, in.locale, in.zone);
                r.meetingId = m.id;
                out.append(r);
            }
        }
        Row divider;
        divider.kind = Row::Kind::Divider;
        out.append(divider);
    }
    // With an ask row the first session is number 1, without one it is 0. Selection 2 therefore
    // means the second session in the first case and the third in the second.
    int number = in.rows.askRow ? 1 : 0;
    QDate current;
    for (const MeetingSession &s : in.rows.sessions) {
        // The day is taken in the viewer's zone: a session started on Monday at 23:30 UTC belongs
        // to Tuesday, 01:30, at UTC+2.
        const QDateTime local = s.startedAt.toTimeZone(in.zone);
        // The invalid initial date makes the first session open a header.
        if (!current.isValid() || local.date() != current) {
            current = local.date();
            Row header;
            header.kind = Row::Kind::DayHeader;
            header.day = current;
            header.title = dayHeader(current, in.locale);
            out.append(header);
        }
        Row r;
        r.kind = Row::Kind::Session;
        r.icon = s.isChat() ? QStringLiteral("bubble.left.and.bubble.right") : QStringLiteral("doc");
        r.title = s.displayTitle();
        r.trailing = in.unsaved.contains(s.id) ? kNotSaved : s.historyTrailing();
        r.time = in.locale.toString(local.time(), QStringLiteral("h:mm AP"));
        r.number = number++;
        r.selected = r.number == in.selection;
        r.session = s.id;
        out.append(r);
    }
    if (in.rows.sessions.isEmpty() && !in.rows.askRow) {
        Row r;
        r.kind = Row::Kind::Empty;
        r.title = kEmpty;
        out.append(r);
    }
    return out;
}

} // namespace pevrix::HistoryListRows
