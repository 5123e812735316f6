/*
 * Checks CalendarFiles against calendar files written under a temporary home: which sources count,
 * which files are skipped, whether parallel reads agree and when the changed signal fires. The
 * fixture's one() builds a calendar with a single event soon after now, and uids() lists what
 * occurs in the two days from that same now. The signal tests attach their spy before writing, so
 * that no report is missed.
 */
#include "platform/CalendarFiles.h"

#include "IcsFixture.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QSignalSpy>
#include <QtConcurrent>

using namespace pevrix;
using namespace pevrix::test;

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
    // The Evolution calendar alone is enough for access, before the folder for calendar files is
    // asked for.
    EXPECT_TRUE(files.hasAccess());
    EXPECT_TRUE(files.createFolder());
    EXPECT_EQ(files.calendarsFolder(), home.dataHome() + "/Pevrix/calendars");
}

TEST_F(CalendarFilesTest, ReadsEverySourceAndSkipsBadFiles) {
    home.writeFile("data/Pevrix/calendars/work.ics", one("work"));
    home.writeFile("data/Pevrix/calendars/synced/home/b.ICS", one("nested"));
    home.writeFile("data/Pevrix/calendars/notes.txt", one("not a calendar file"));
    home.writeFile("data/Pevrix/calendars/broken.ics", "this is no calendar\r\n");
    // The calendar at the front is valid; the kMaxFileBytes spaces after it push the file over the
    // cap, so its size is what keeps it out.
    home.writeFile("data/Pevrix/calendars/huge.ics",
                   one("huge") + QByteArray(CalendarFiles::kMaxFileBytes, ' '));
    // February has no 30th, so the rule matches no date, and the start itself, 60 seconds after
    // now, is what gets listed. It comes first below because the other events begin at 600
    // seconds.
    home.writeFile(
        "data/Pevrix/calendars/slow.ics",
        icsCalendar({kMinutelyZone,
                     repeating("slow", now.addSecs(60), "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30", "Minutely")}));
    home.writeFile("data/evolution/calendar/system/calendar.ics", one("evo"));
    EXPECT_EQ(uids(), QStringList({"slow", "nested", "work", "evo"}));
}

TEST_F(CalendarFilesTest, ReadersOnSeveralThreadsTakeTurns) {
    home.writeFile(
        "data/Pevrix/calendars/own.ics",
        icsCalendar({ownZone("Own Standard Time"), repeating("own", QDateTime(QDate(2026, 1, 5), QTime(9, 0)),
                                                             "FREQ=DAILY", "Own Standard Time")}));
    // A window of its own, not the clock's: from 08:00 to 08:30 UTC the daily meeting's first
    // occurrence would still be on at its start and count once more.
    const QDateTime from(QDate(2026, 1, 6), QTime(12, 0), Qt::UTC);
    home.writeFile("data/Pevrix/calendars/plain.ics",
                   icsCalendar({icsEvent("plain", from.addSecs(600), from.addSecs(1200), "plain")}));
    const QStringList paths = files.files();
    const auto alone = starts(CalendarFiles::read(paths, from, from.addDays(2)));
    // 09:00 in this zone is 08:00 UTC, so the window from noon on 6 January to noon on 8 January
    // holds the meetings of the 7th and 8th, plus the plain event.
    ASSERT_EQ(alone.size(), 3);
    QList<QFuture<QList<CalendarOccurrence>>> runs;
    for (int i = 0; i < 8; ++i)
        runs << QtConcurrent::run(
            [paths, from] { return CalendarFiles::read(paths, from, from.addDays(2)); });
    for (auto &run : runs)
        EXPECT_EQ(starts(run.result()), alone);
}

TEST_F(CalendarFilesTest, AChangedFolderIsReportedOnce) {
    ASSERT_TRUE(files.createFolder());
    QSignalSpy spy(&files, &CalendarFiles::changed);
    home.writeFile("data/Pevrix/calendars/a.ics", one("a"));
    home.writeFile("data/Pevrix/calendars/b.ics", one("b"));
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }));
    // Two files written in quick succession must arrive as one signal.
    EXPECT_EQ(spy.count(), 1);
    // A file watched since then reports its own edit.
    home.writeFile("data/Pevrix/calendars/a.ics", one("a2"));
    EXPECT_TRUE(waitFor([&] { return spy.count() == 2; }));
}

TEST_F(CalendarFilesTest, TheCalendarsFolderAppearingIsAChange) {
    // The parent folder exists but calendars does not, so the object starts out with nothing there
    // to watch.
    QDir().mkpath(home.dataHome() + "/Pevrix");
    CalendarFiles fresh(Paths::fromEnvironment());
    QSignalSpy spy(&fresh, &CalendarFiles::changed);
    home.writeFile("data/Pevrix/calendars/a.ics", one("a"));
    ASSERT_TRUE(waitFor([&] { return spy.count() > 0; }));
    EXPECT_EQ(fresh.occurrences(now, now.addDays(1)).size(), 1);
    home.writeFile("data/Pevrix/calendars/sub/b.ics", one("b"));
    EXPECT_TRUE(waitFor([&] { return spy.count() > 1; }));
}
