#include "platform/CalendarFiles.h"

#include "IcsFixture.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimeZone>

using namespace pevrix;
using namespace pevrix::test;

namespace {
QList<QDateTime> starts(const QList<CalendarOccurrence> &list) {
    QList<QDateTime> out;
    for (const auto &o : list)
        out << o.start;
    return out;
}

const QByteArray kBerlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Test/Berlin\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
} // namespace

TEST(CalendarFilesParse, ReadsTitleAttendeesAndAllDayEvents) {
    const QDateTime now = nowInSeconds();
    const QDate today = now.toLocalTime().date();
    const QByteArray text = icsCalendar(
        {icsEvent("a", now, now.addSecs(1800), "Standup",
                  {"ATTENDEE;CN=Ann Lee:mailto:ann@example.com", "ATTENDEE:mailto:nobody@example.com",
                   "ATTENDEE;CN=\"Bo, Jr.\":mailto:bo@example.com"}),
         icsEvent("b", now.addSecs(60), now.addSecs(120), QString()),
         icsEvent("c", now.addSecs(60), now.addSecs(120), ""),
         QByteArray("BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:" + today.toString("yyyyMMdd").toUtf8() +
                    "\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n")});
    const auto list = CalendarFiles::parse(text, now.addSecs(-900), now.addDays(2));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].uid, "a");
    EXPECT_EQ(list[0].title, "Standup");
    EXPECT_EQ(list[0].start, now);
    EXPECT_EQ(list[0].end, now.addSecs(1800));
    EXPECT_EQ(list[0].attendees, QStringList({"Ann Lee", "Bo, Jr."}));
    EXPECT_FALSE(list[0].allDay);
    EXPECT_EQ(list[1].title, std::nullopt);
    EXPECT_TRUE(list[1].attendees.isEmpty());
    EXPECT_EQ(list[2].title, std::nullopt); // the parser drops an empty SUMMARY
    EXPECT_TRUE(list[3].allDay);
    EXPECT_EQ(list[3].start, QDateTime(today, QTime(0, 0)).toUTC());
    EXPECT_EQ(list[3].end, QDateTime(today.addDays(1), QTime(0, 0)).toUTC());
}

TEST(CalendarFilesParse, KeepsOnlyOccurrencesInTheWindow) {
    const QDateTime now = nowInSeconds();
    const QByteArray text =
        icsCalendar({icsEvent("over", now.addSecs(-3600), now.addSecs(-1), "Ended"),
                     icsEvent("long", now.addSecs(-7200), now.addSecs(600), "Under way for long"),
                     icsEvent("far", now.addSecs(3 * 86400), now.addSecs(3 * 86400 + 60), "Too far"),
                     icsEvent("gone", now.addSecs(60), now.addSecs(120), "Cancelled", {"STATUS:CANCELLED"})});
    const auto list = CalendarFiles::parse(text, now, now.addDays(2));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].uid, "long");
}

TEST(CalendarFilesParse, ExpandsADailyMeetingWithItsExceptions) {
    // Started long ago: the window, not the first date, decides what is expanded.
    const QDateTime now = nowInSeconds();
    const QDateTime first = now.addDays(-2000).addSecs(3600);
    const QDateTime moved = first.addDays(2001);
    const QByteArray text =
        icsCalendar({icsEvent("daily", first, first.addSecs(900), "Daily",
                              {"RRULE:FREQ=DAILY", "EXDATE:" + icsTime(first.addDays(2000))}),
                     icsEvent("daily", moved.addSecs(7200), moved.addSecs(8100), "Daily (moved)",
                              {"RECURRENCE-ID:" + icsTime(moved)})});
    const auto list = CalendarFiles::parse(text, now.addSecs(-900), now.addDays(3));
    // Today's is excluded, tomorrow's moved by two hours, the day after's stays.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].start, first.addDays(2002));
    EXPECT_EQ(list[0].end, first.addDays(2002).addSecs(900));
    EXPECT_EQ(list[0].title, "Daily");
    EXPECT_EQ(list[1].start, moved.addSecs(7200));
    EXPECT_EQ(list[1].title, "Daily (moved)");
}

TEST(CalendarFilesParse, ExpandsARuleWithACount) {
    const QDateTime now = nowInSeconds();
    const QDateTime first = now.addDays(-3).addSecs(60);
    const auto list = CalendarFiles::parse(
        icsCalendar({icsEvent("n", first, first.addSecs(60), "Five times", {"RRULE:FREQ=DAILY;COUNT=5"})}),
        now, now.addDays(10));
    EXPECT_EQ(starts(list), QList<QDateTime>({first.addDays(3), first.addDays(4)}));
}

TEST(CalendarFilesParse, CapsTheOccurrencesOfOneEvent) {
    const QDateTime now = nowInSeconds();
    const auto list = CalendarFiles::parse(
        icsCalendar({icsEvent("m", now, now.addSecs(30), "Every minute", {"RRULE:FREQ=MINUTELY"}),
                     icsEvent("after", now.addSecs(60), now.addSecs(120), "Still read")}),
        now, now.addSecs(172800));
    ASSERT_EQ(list.size(), CalendarFiles::kMaxOccurrencesPerEvent + 1);
    EXPECT_EQ(list.last().uid, "after");
}

TEST(CalendarFilesParse, ConvertsTimesFromTheirZones) {
    // 09:00 in a zone at +01:00 in winter and +02:00 in summer; the system's zone database
    // serves a zone the file does not define.
    const QByteArray text = icsCalendar(
        {kBerlinZone,
         "BEGIN:VEVENT\r\nUID:w\r\nDTSTART;TZID=Test/Berlin:20270115T090000\r\n"
         "DTEND;TZID=Test/Berlin:20270115T100000\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nUID:s\r\nDTSTART;TZID=Test/"
         "Berlin:20270715T090000\r\nDURATION:PT30M\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nUID:ny\r\nDTSTART;TZID=America/New_York:20270115T090000\r\n"
         "DTEND;TZID=America/New_York:20270115T093000\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nUID:r\r\nDTSTART;TZID=Test/Berlin:20270325T090000\r\n"
         "DTEND;TZID=Test/Berlin:20270325T091500\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nUID:f\r\nDTSTART:20270115T090000\r\nDTEND:20270115T091500\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nUID:y\r\nDTSTART;TZID=Test/Berlin:20100120T070000\r\n"
         "RRULE:FREQ=YEARLY;BYMONTH=1;BYMONTHDAY=20\r\nEND:VEVENT\r\n"});
    const auto list = CalendarFiles::parse(text, QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC),
                                           QDateTime(QDate(2027, 12, 31), QTime(0, 0), Qt::UTC));
    const auto utc = [](int m, int d, int h, int min) {
        return QDateTime(QDate(2027, m, d), QTime(h, min), Qt::UTC);
    };
    ASSERT_EQ(list.size(), 9);
    EXPECT_EQ(list[0].start, utc(1, 15, 8, 0));
    EXPECT_EQ(list[0].end, utc(1, 15, 9, 0));
    EXPECT_EQ(list[1].start, utc(7, 15, 7, 0));
    EXPECT_EQ(list[1].end, utc(7, 15, 7, 30));
    EXPECT_EQ(list[2].start, utc(1, 15, 14, 0));
    // The rule keeps 09:00 local across the change to summer time on 28 March.
    EXPECT_EQ(starts(list.mid(3, 4)),
              QList<QDateTime>({utc(3, 25, 8, 0), utc(3, 26, 8, 0), utc(3, 27, 8, 0), utc(3, 28, 7, 0)}));
    EXPECT_EQ(list[7].start, QDateTime(QDate(2027, 1, 15), QTime(9, 0), Qt::LocalTime).toUTC()); // floating
    EXPECT_EQ(list[8].start, utc(1, 20, 6, 0));

    // A daily rule in a zone from years before the window is expanded from the window on.
    const auto daily = CalendarFiles::parse(
        icsCalendar({kBerlinZone, "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;TZID=Test/Berlin:20200101T070000\r\n"
                                  "DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"}),
        utc(1, 20, 0, 0), utc(1, 21, 0, 0));
    EXPECT_EQ(starts(daily), QList<QDateTime>({utc(1, 20, 6, 0)}));
}

class CalendarFilesTest : public TempHomeTest {
protected:
    CalendarFiles files{Paths::fromEnvironment()};
    QDateTime now = nowInSeconds();
    QByteArray one(const QString &uid) {
        return icsCalendar({icsEvent(uid, now.addSecs(600), now.addSecs(1200), uid)});
    }
    QStringList uids() {
        QStringList out;
        for (const auto &o : files.occurrences(now, now.addDays(2)))
            out << o.uid;
        return out;
    }
};

TEST_F(CalendarFilesTest, AccessIsAReadableSource) {
    EXPECT_FALSE(files.hasAccess());
    home.writeFile("data/evolution/calendar/system/calendar.ics", one("evo"));
    EXPECT_TRUE(files.hasAccess());
    EXPECT_TRUE(files.createFolder());
    EXPECT_EQ(files.calendarsFolder(), home.dataHome() + "/Pevrix/calendars");
}

TEST_F(CalendarFilesTest, ReadsEverySourceAndSkipsBadFiles) {
    home.writeFile("data/Pevrix/calendars/work.ics", one("work"));
    home.writeFile("data/Pevrix/calendars/synced/home/b.ICS", one("nested"));
    home.writeFile("data/Pevrix/calendars/notes.txt", one("not a calendar file"));
    home.writeFile("data/Pevrix/calendars/broken.ics", "this is no calendar\r\n");
    home.writeFile("data/Pevrix/calendars/huge.ics",
                   one("huge") + QByteArray(CalendarFiles::kMaxFileBytes, ' '));
    home.writeFile("data/evolution/calendar/system/calendar.ics", one("evo"));
    EXPECT_EQ(uids(), QStringList({"nested", "work", "evo"}));
}

TEST_F(CalendarFilesTest, AChangedFolderIsReportedOnce) {
    ASSERT_TRUE(files.createFolder());
    QSignalSpy spy(&files, &CalendarFiles::changed);
    home.writeFile("data/Pevrix/calendars/a.ics", one("a"));
    home.writeFile("data/Pevrix/calendars/b.ics", one("b"));
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }));
    EXPECT_EQ(spy.count(), 1);
    // A file watched since then reports its own edit.
    home.writeFile("data/Pevrix/calendars/a.ics", one("a2"));
    EXPECT_TRUE(waitFor([&] { return spy.count() == 2; }));
}

TEST_F(CalendarFilesTest, TheCalendarsFolderAppearingIsAChange) {
    QDir().mkpath(home.dataHome() + "/Pevrix");
    CalendarFiles fresh(Paths::fromEnvironment());
    QSignalSpy spy(&fresh, &CalendarFiles::changed);
    home.writeFile("data/Pevrix/calendars/a.ics", one("a"));
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }));
    EXPECT_EQ(fresh.occurrences(now, now.addDays(1)).size(), 1);
    home.writeFile("data/Pevrix/calendars/sub/b.ics", one("b"));
    EXPECT_TRUE(waitFor([&] { return spy.count() > 1; }));
}
