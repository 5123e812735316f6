/*
 * Checks the rules for meetings as plain functions of the times passed in, with no service, files,
 * bus or running clock. Occurrences are first filtered, sorted and cut to a short list; from such
 * a list the current meeting is found, and from a start its reminder time. The cases sit on both
 * sides of each limit, measured from one fixed instant in UTC, so the results do not depend on the
 * day or place of the run.
 */
#include "capture/CalendarService.h"

#include "platform/CalendarFiles.h"

#include <gtest/gtest.h>

using namespace pevrix;
using Upcoming = CalendarService::Upcoming;

namespace {
const QDateTime kNow(QDate(2027, 3, 1), QTime(12, 0), Qt::UTC);

// The id doubles as the title; the times are minutes from kNow.
Upcoming meeting(const QString &id, qint64 startMin, qint64 endMin) {
    return Upcoming{id, id, kNow.addSecs(startMin * 60), kNow.addSecs(endMin * 60), {}};
}
} // namespace

TEST(Meetings, CurrentFromTenMinutesBeforeTheStartUntilTheEnd) {
    const QList<Upcoming> list{meeting("a", 20, 50), meeting("b", 25, 40)};
    struct Case {
        qint64 atSecs;
        const char *id;
    };
    // Meeting "a" starts at 1200 seconds, so it becomes current at exactly 600 and stays so up to
    // and including 3000, its end.
    for (auto c : {Case{20 * 60 - 660, nullptr}, // 11 minutes before
                   Case{20 * 60 - 601, nullptr}, Case{20 * 60 - 600, "a"}, Case{20 * 60 - 540, "a"},
                   Case{30 * 60, "a"}, // both are current: the earlier start wins
                   Case{50 * 60, "a"}, // exactly at its end
                   Case{50 * 60 + 1, nullptr}}) {
        const auto found = Meetings::current(list, kNow.addSecs(c.atSecs));
        EXPECT_EQ(found ? found->id.toStdString() : "none", c.id ? c.id : "none") << c.atSecs;
    }
    EXPECT_EQ(Meetings::current({}, kNow), std::nullopt);
}

TEST(Meetings, ReminderAMinuteBeforeTheStartWhileThatIsAhead) {
    struct Case {
        qint64 startInSecs;
        std::optional<qint64> fireInSecs;
    };
    // The reminder time must lie strictly ahead: a start in 61 seconds leaves 1, a start in 60
    // would fire right now and gives none.
    for (auto c : {Case{300, 240}, Case{61, 1}, Case{60, std::nullopt}, Case{30, std::nullopt},
                   Case{-600, std::nullopt}, Case{172800, 172740}}) {
        const auto at = Meetings::reminderTime(kNow.addSecs(c.startInSecs), kNow);
        EXPECT_EQ(at ? std::optional<qint64>(kNow.secsTo(*at)) : std::nullopt, c.fireInSecs) << c.startInSecs;
    }
}

TEST(Meetings, ClockJumpsAreTheWallClockMovingApart) {
    struct Case {
        qint64 wallMs, monoMs;
        bool jumped;
    };
    // Both values are elapsed milliseconds. A difference of 1000 is tolerated, 10001 is a jump,
    // and a wall clock set back counts as well.
    for (auto c : {Case{30000, 30000, false}, Case{31000, 30000, false}, Case{40001, 30000, true},
                   Case{30000 + 3600000, 30000, true}, Case{-3600000, 30000, true}})
        EXPECT_EQ(Meetings::clockJumped(c.wallMs, c.monoMs), c.jumped) << c.wallMs << " " << c.monoMs;
}

TEST(Meetings, OccurrenceIdsAreTheUidAndTheStart) {
    const QDateTime start(QDate(2027, 3, 1), QTime(9, 30), Qt::UTC);
    EXPECT_EQ(Meetings::occurrenceId("abc@example.com", start), "abc@example.com/2027-03-01T09:30:00Z");
    EXPECT_NE(Meetings::occurrenceId("abc", start), Meetings::occurrenceId("abc", start.addDays(1)));
    const QString made = Meetings::occurrenceId("", start);
    EXPECT_EQ(made.size(), 36);
    EXPECT_EQ(made, made.toUpper());
    EXPECT_NE(made, Meetings::occurrenceId("", start)); // made anew each time
}

TEST(Meetings, SelectsTheSixEarliestTimedMeetingsNotYetOver) {
    QList<CalendarOccurrence> all;
    const auto add = [&](const char *uid, qint64 startMin, qint64 endMin, bool allDay = false) {
        all << CalendarOccurrence{
            uid, QString(uid), kNow.addSecs(startMin * 60), kNow.addSecs(endMin * 60), allDay, {}};
    };
    add("late", 300, 330);
    add("tie-1", 60, 90);
    add("over", -60, 0);
    add("tie-2", 60, 70);
    add("day", -720, 720, true);
    add("first", -10, 20);
    add("p", 120, 130);
    add("q", 180, 190);
    add("r", 240, 250);
    add("beyond", 48 * 60 + 1, 48 * 60 + 30);
    QStringList titles;
    for (const auto &u : Meetings::select(all, kNow))
        titles << u.title;
    // "over" ends exactly at kNow and is already out, "beyond" starts a minute past 48 hours,
    // "day" is all-day, and "late" would be the seventh.
    EXPECT_EQ(titles, QStringList({"first", "tie-1", "tie-2", "p", "q", "r"}));
}
