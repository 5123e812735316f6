/*
 * Checks the short date label made from a session's time and a given "now". Both are fixed and the
 * locale is passed in, so the expected texts depend neither on the day of the run nor on the
 * system locale.
 */
#include "overlay/SessionDates.h"

#include <gtest/gtest.h>

namespace pevrix {
namespace {

TEST(SessionDates, ChipDateNamesTodayAndYesterdayElseTheDay) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDateTime now(QDate(2027, 3, 10), QTime(9, 0));
    struct Case {
        QDateTime at;
        const char *text;
    };
    // Calendar days count, not elapsed hours: 11:59 PM is only about nine hours before now and is
    // still "Yesterday", while 3:05 PM lies ahead of now and is "Today". Tomorrow gets a plain
    // date.
    for (const auto &c : {Case{QDateTime(QDate(2027, 3, 10), QTime(15, 5)), "Today, 3:05 PM"},
                          Case{QDateTime(QDate(2027, 3, 10), QTime(0, 0)), "Today, 12:00 AM"},
                          Case{QDateTime(QDate(2027, 3, 9), QTime(23, 59)), "Yesterday, 11:59 PM"},
                          Case{QDateTime(QDate(2027, 3, 8), QTime(12, 30)), "Mar 8, 12:30 PM"},
                          Case{QDateTime(QDate(2027, 3, 11), QTime(9, 15)), "Mar 11, 9:15 AM"},
                          Case{QDateTime(QDate(2026, 12, 31), QTime(7, 0)), "Dec 31, 7:00 AM"}})
        EXPECT_EQ(chipDate(c.at, now, us), c.text) << c.text;
}

TEST(SessionDates, ChipDateShowsLocalTime) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDateTime local(QDate(2027, 3, 10), QTime(15, 5));
    // The same instant handed over in UTC: printing its hour unconverted would be wrong in any
    // zone with an offset.
    EXPECT_EQ(chipDate(local.toUTC(), local, us), "Today, 3:05 PM");
}

} // namespace
} // namespace pevrix
