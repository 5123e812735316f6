/*
 * Checks how a query, the saved sessions, the calendar's state and a clock become the flat list of
 * rows in the history. input() first runs the query through History::rows, as build() expects, and
 * each test then adjusts the calendar fields it needs. shown() turns the built rows into strings,
 * so a test can compare a whole list, order included. The clock, zone and locale are fixed, which
 * keeps day headings and times the same on every machine.
 */
#include "overlay/HistoryListRows.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace pevrix {
namespace {

using Row = HistoryListRows::Row;
using Kind = Row::Kind;

const QTimeZone newYork("America/New_York");
// Built from newYork, so it has to stay below it: globals in one file are initialised in the order
// they are written.
const QDateTime kNow(QDate(2026, 3, 14), QTime(10, 0), newYork);

// The start is given in local time but stored in UTC, so the rows have to convert it back. Every
// session lasts 45 minutes, shown as "45m", while a chat shows its one exchange as "1 question".
MeetingSession saved(const QString &title, const QDateTime &start, bool chat = false) {
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.startedAt = start.toUTC();
    s.endedAt = s.startedAt.addSecs(45 * 60);
    if (chat) {
        s.kind = QStringLiteral("chat");
        s.chat = {{"Q?", "A."}};
    }
    return s;
}

// The query goes in twice: trimmed for finding the sessions, and as typed in the input. That is
// why "   " matches every session and yet hides the upcoming part, and why the ask row can quote
// the spaces around "zebra".
HistoryListRows::Input input(const QString &query, const QList<MeetingSession> &sessions, int selection = 0) {
    HistoryListRows::Input in;
    in.query = query;
    in.rows = History::rows(History::trimmedQuery(query), sessions);
    in.selection = selection;
    in.now = kNow;
    in.zone = newYork;
    in.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return in;
}

// One line per row: its kind's letter, its texts and its number, "*" when selected.
QStringList shown(const QList<Row> &rows) {
    QStringList out;
    for (const Row &r : rows) {
        // Indexed by the kind's integer value, so the names must keep the order of the enum. A
        // kind added in the middle would rename all those after it.
        static const char *const letters[] = {"ask",     "upcoming", "meeting", "connect", "none",
                                              "divider", "day",      "session", "empty"};
        QString line = letters[int(r.kind)];
        // Empty texts are left out, so a row without an icon or a time gives a shorter line, not
        // an empty column.
        for (const QString &part : {r.icon, r.title, r.trailing, r.time})
            if (!part.isEmpty()) line += " | " + part;
        // A negative number marks a row that can't be selected, such as a heading or the divider.
        if (r.number >= 0) line += " #" + QString::number(r.number);
        if (r.selected) line += " *";
        out << line;
    }
    return out;
}

TEST(HistoryListRows, EmptyStoreWithoutACalendar) {
    EXPECT_EQ(shown(HistoryListRows::build(input("", {}))),
              QStringList({"upcoming | Upcoming", "connect | calendar | Connect your calendar", "divider",
                           "empty | No sessions yet. Ask a question or press the waveform to start one."}));
    HistoryListRows::Input in = input("", {});
    // With a calendar connected, the offer to connect gives way to the line saying that nothing is
    // coming up.
    in.calendarConnected = true;
    EXPECT_EQ(
        shown(HistoryListRows::build(in)),
        QStringList({"upcoming | Upcoming", "none | No upcoming meetings in the next two days.", "divider",
                     "empty | No sessions yet. Ask a question or press the waveform to start one."}));
}

TEST(HistoryListRows, ASearchFindingNothingIsTheAskRowAloneSelected) {
    // The text exactly as typed, between curly quotes.
    EXPECT_EQ(shown(HistoryListRows::build(input(" zebra ", {}))),
              QStringList({"ask | sparkles | Ask AI about your meetings: \u201C zebra \u201D #0 *"}));
}

TEST(HistoryListRows, SpacesAloneListEverySessionWithoutAskRowOrUpcoming) {
    const QList<MeetingSession> sessions{
        saved("Launch", QDateTime(QDate(2026, 3, 13), QTime(9, 0), newYork)),
        saved("Chat", QDateTime(QDate(2026, 3, 13), QTime(8, 0), newYork), true)};
    // Without an ask row the sessions are numbered from 0, so selection 1 is the second session,
    // the chat.
    EXPECT_EQ(shown(HistoryListRows::build(input("   ", sessions, 1))),
              QStringList({"day | FRI, MAR 13, 2026", "session | doc | Launch | 45m | 9:00 AM #0",
                           "session | bubble.left.and.bubble.right | Chat | 1 question | 8:00 AM #1 *"}));
}

TEST(HistoryListRows, MidnightSeparatesDaysTheLaterFirst) {
    // Given oldest first, to show that the rows are sorted. In UTC the two start at 03:59 and
    // 04:01 on the same 13 March, so they only fall on separate days when the input's zone is
    // used.
    const QList<MeetingSession> sessions{
        saved("Before", QDateTime(QDate(2026, 3, 12), QTime(23, 59), newYork)),
        saved("After", QDateTime(QDate(2026, 3, 13), QTime(0, 1), newYork))};
    QStringList rows = shown(HistoryListRows::build(input("   ", sessions)));
    EXPECT_EQ(rows, QStringList({"day | FRI, MAR 13, 2026", "session | doc | After | 45m | 12:01 AM #0 *",
                                 "day | THU, MAR 12, 2026", "session | doc | Before | 45m | 11:59 PM #1"}));
}

TEST(HistoryListRows, UpcomingMeetingsShowWhenTheyStart) {
    HistoryListRows::Input in = input("", {});
    in.calendarConnected = true;
    const auto meeting = [](const QString &title, const QDateTime &start) {
        return CalendarService::Upcoming{
            title + "-id", title, start.toUTC(), start.addSecs(1800).toUTC(), {}};
    };
    // One meeting for each label: begun ten minutes ago and still running, under an hour away, 90
    // minutes away, which rounds down to "in 1h", and on the next day, which is named instead of
    // counted in hours.
    in.upcoming = {meeting("Standup", kNow.addSecs(-600)), meeting("Design", kNow.addSecs(30 * 60)),
                   meeting("Budget", kNow.addSecs(90 * 60)),
                   meeting("Planning", QDateTime(QDate(2026, 3, 15), QTime(9, 0), newYork))};
    const QList<Row> rows = HistoryListRows::build(in);
    EXPECT_EQ(shown(rows),
              QStringList({"upcoming | Upcoming", "meeting | calendar | Standup | Now | 9:50 AM",
                           "meeting | calendar | Design | in 30m | 10:30 AM",
                           "meeting | calendar | Budget | in 1h | 11:30 AM",
                           "meeting | calendar | Planning | Tomorrow | 9:00 AM", "divider",
                           "empty | No sessions yet. Ask a question or press the waveform to start one."}));
    EXPECT_EQ(rows[1].meetingId, "Standup-id");
    EXPECT_FALSE(rows[1].selected); // never part of the selection
}

TEST(HistoryListRows, NumbersAreTheModelsSelectionIndices) {
    // Saved in any order; the model's rows sort them once, and the list numbers them as given.
    QList<MeetingSession> sessions;
    // Five days with two hours each make ten sessions, out of order. The 11th comes twice, so
    // there are four different days.
    for (int day : {3, 11, 7, 11, 1})
        for (int hour : {16, 9})
            sessions << saved(QStringLiteral("Sync %1 %2").arg(day).arg(hour),
                              QDateTime(QDate(2026, 3, day), QTime(hour, 0), newYork));
    // "sync" matches every session and adds an ask row, which takes number 0 and moves the
    // sessions up by one. The empty query has no ask row.
    for (const QString &query : {QString("sync"), QString()}) {
        // Selection 4 is therefore the session at index 3 in the search and the one at index 4
        // without a query.
        const HistoryListRows::Input in = input(query, sessions, 4);
        const QList<Row> rows = HistoryListRows::build(in);
        const int offset = in.rows.askRow ? 1 : 0;
        // Starts as null ids, so a session whose number never turns up leaves a null that fails
        // the comparison below.
        QList<QUuid> numbered(in.rows.sessions.size());
        int days = 0, selected = 0;
        for (const Row &r : rows) {
            if (r.kind == Kind::DayHeader) ++days;
            if (r.selected) ++selected;
            if (r.kind != Kind::Session) continue;
            // Stops the test before a negative index is used.
            ASSERT_GE(r.number - offset, 0);
            numbered[r.number - offset] = r.session;
        }
        for (qsizetype i = 0; i < in.rows.sessions.size(); ++i)
            EXPECT_EQ(numbered[i], in.rows.sessions[i].id) << i;
        EXPECT_EQ(days, 4) << query.toStdString(); // the 11th holds four sessions
        EXPECT_EQ(selected, 1);
    }
}

} // namespace
} // namespace pevrix
