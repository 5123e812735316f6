#include "viewkit/SessionDates.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace pevrix {
namespace {

const QLocale us(QLocale::English, QLocale::UnitedStates);
// Summer time starts here on 2026-03-08 at 02:00 (the clocks jump to 03:00).
const QTimeZone newYork("America/New_York");

QDateTime ny(int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, month, day), QTime(hour, minute, second), newYork);
}

TEST(SessionDates, ChipDateNamesTodayAndYesterdayElseTheDay) {
    const QDateTime now(QDate(2027, 3, 10), QTime(9, 0));
    struct Case {
        QDateTime at;
        const char *text;
    };
    for (const auto &c : {Case{QDateTime(QDate(2027, 3, 10), QTime(15, 5)), "Today, 3:05 PM"},
                          Case{QDateTime(QDate(2027, 3, 10), QTime(0, 0)), "Today, 12:00 AM"},
                          Case{QDateTime(QDate(2027, 3, 9), QTime(23, 59)), "Yesterday, 11:59 PM"},
                          Case{QDateTime(QDate(2027, 3, 8), QTime(12, 30)), "Mar 8, 12:30 PM"},
                          Case{QDateTime(QDate(2027, 3, 11), QTime(9, 15)), "Mar 11, 9:15 AM"},
                          Case{QDateTime(QDate(2026, 12, 31), QTime(7, 0)), "Dec 31, 7:00 AM"}})
        EXPECT_EQ(chipDate(c.at, now, us), c.text) << c.text;
}

TEST(SessionDates, ChipDateCountsDaysInTheGivenZoneAcrossTheClockChange) {
    // Noon on the day the clocks moved; the times are given in UTC and shown in New York.
    const QDateTime now = ny(3, 8, 12, 0).toUTC();
    struct Case {
        QDateTime at;
        const char *text;
    };
    for (const auto &c :
         {Case{ny(3, 8, 0, 30), "Today, 12:30 AM"}, Case{ny(3, 8, 3, 0), "Today, 3:00 AM"},
          Case{ny(3, 7, 23, 59), "Yesterday, 11:59 PM"}, Case{ny(3, 7, 0, 0), "Yesterday, 12:00 AM"},
          // Two days back: the date, never a weekday.
          Case{ny(3, 6, 23, 0), "Mar 6, 11:00 PM"}, Case{ny(3, 9, 8, 0), "Mar 9, 8:00 AM"}})
        EXPECT_EQ(chipDate(c.at.toUTC(), now, us, newYork), c.text) << c.text;
}

TEST(SessionDates, RelativeCountsWholeMinutesThenHoursOrTomorrow) {
    const QDateTime now = ny(3, 7, 10, 0);
    struct Case {
        QDateTime at;
        const char *text;
    };
    for (const auto &c : {
             Case{now.addSecs(-600), "Now"}, // begun ten minutes ago
             Case{now.addSecs(59), "Now"},   // less than a minute ahead
             Case{now.addSecs(60), "in 1m"}, //
             Case{now.addSecs(30 * 60), "in 30m"}, Case{now.addSecs(60 * 60 - 1), "in 59m"},
             Case{now.addSecs(90 * 60), "in 1h"}, // later today
             Case{ny(3, 7, 23, 59), "in 13h"},    // still today
             Case{ny(3, 8, 9, 0), "Tomorrow"},    // the next day, an hour shorter
             Case{ny(3, 9, 2, 0), "in 39h"},      // two days ahead
         })
        EXPECT_EQ(relative(c.at.toUTC(), now.toUTC(), newYork), c.text) << c.text;
    // Across the jump an hour of wall clock passes in no time: 01:30 to 03:30 is one hour.
    EXPECT_EQ(relative(ny(3, 8, 3, 30), ny(3, 8, 1, 30), newYork), "in 1h");
    // Late in the evening an hour ahead is already tomorrow.
    EXPECT_EQ(relative(ny(3, 8, 0, 30), ny(3, 7, 23, 0), newYork), "Tomorrow");
}

TEST(SessionDates, DayHeadersAndTimesInTheZone) {
    EXPECT_EQ(dayHeader(QDate(2025, 3, 5), us), "WED, MAR 05, 2025");
    EXPECT_EQ(dayHeader(QDate(2026, 12, 31), us), "THU, DEC 31, 2026");
    // 04:59 UTC on the 8th is still the evening of the 7th in New York.
    const QDateTime late(QDate(2026, 3, 8), QTime(4, 59), Qt::UTC);
    EXPECT_EQ(dayOf(late, newYork), QDate(2026, 3, 7));
    EXPECT_EQ(clockTime(late, us, newYork), "11:59 PM");
    EXPECT_EQ(clockTime(QDateTime(QDate(2026, 3, 8), QTime(7, 5), Qt::UTC), us, newYork), "3:05 AM");
}

} // namespace
} // namespace pevrix
