// The calendar service on real files, the session bus and our own notification server, with a
// clock the test moves.
#include "capture/CalendarService.h"

#include "../platform/IcsFixture.h"
#include "FakeClock.h"
#include "FakeNotificationServer.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "store/AppSettings.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimeZone>
#include <memory>

using namespace pevrix;
using namespace pevrix::test;

namespace {
// In milliseconds, the unit the fake clock is advanced by; the event times below are offsets in
// seconds.
constexpr qint64 kMinute = 60 * 1000;
}

class CalendarServiceLive : public TempHomeTest {
protected:
    // Read once, so that the calendar files, the fake clock and the expected ids all count from
    // the same instant.
    QDateTime now = nowInSeconds();
    FakeNotificationServer server;
    FakeClock clock{now};
    Notifier notifier{clock};
    CalendarFiles files{Paths::fromEnvironment()};
    RecordingUrlOpener opener;
    // A suite of its own: the service must read the store it is given.
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile("CalendarServiceLive")};
    // Declared last, so it is destroyed before the notifier, clock, opener and store it was built
    // with.
    std::unique_ptr<CalendarService> service;

    // Apart from start() so that a test can write its files first, or act while the first pass is
    // still running.
    void create() { service = std::make_unique<CalendarService>(files, notifier, clock, opener, prefs); }
    // Creates the service and waits for its first list (read on a worker thread).
    void start() {
        create();
        // The spy can be attached after the constructor because the list comes later, through the
        // event loop. Without a calendar folder no list is due, so not being connected ends the
        // wait as well.
        QSignalSpy listed(service.get(), &CalendarService::upcomingChanged);
        ASSERT_TRUE(waitFor([&] { return !service->isConnected() || listed.count() > 0; }));
    }
    void writeCalendar(const QString &name, const QList<QByteArray> &events) {
        home.writeFile("data/Pevrix/calendars/" + name, icsCalendar(events));
    }
    // The offsets count from `now` and are negative for the past; `extra` adds further property
    // lines such as RRULE or ATTENDEE.
    QByteArray at(const QString &uid, qint64 startSecs, qint64 endSecs, const QString &title,
                  const QStringList &extra = {}) {
        return icsEvent(uid, now.addSecs(startSecs), now.addSecs(endSecs), title, extra);
    }
    QStringList titles() const {
        QStringList out;
        for (const auto &u : service->upcoming())
            out << u.title;
        return out;
    }
    // Only ids with the service's own prefix count, so a request some other part puts into the
    // shared notifier is not taken for a meeting's.
    QStringList reminders() const {
        QStringList out;
        for (const QString &id : notifier.pendingIdentifiers())
            if (id.startsWith("meeting-")) out << id;
        return out;
    }
};

TEST_F(CalendarServiceLive, ListsTheComingMeetingsOfTheCalendarFiles) {
    ASSERT_TRUE(server.registered());
    const QDate today = now.toLocalTime().date();
    // 09:00 tomorrow in New York, given as local time there.
    const QDateTime ny = now.addSecs(7200).toTimeZone(QTimeZone("America/New_York"));
    writeCalendar("main.ics",
                  {at("underway", -600, 1200, "Under way",
                      {"ATTENDEE;CN=Ann Lee:mailto:ann@example.com", "ATTENDEE:mailto:x@example.com"}),
                   at("ended", -3600, -1, "Ended a second ago"),
                   "BEGIN:VEVENT\r\nUID:day\r\nDTSTART;VALUE=DATE:" + today.toString("yyyyMMdd").toUtf8() +
                       "\r\nSUMMARY:All day\r\nEND:VEVENT\r\n",
                   at("in47", 47 * 3600, 47 * 3600 + 1800, "In 47 hours"),
                   at("in49", 49 * 3600, 49 * 3600 + 1800, "In 49 hours"),
                   at("untitled", 3600, 5400, QString()),
                   "BEGIN:VEVENT\r\nUID:zone\r\nDTSTART;TZID=America/New_York:" +
                       ny.toString("yyyyMMdd'T'HHmmss").toUtf8() +
                       "\r\nDURATION:PT30M\r\nSUMMARY:New York\r\n"
                       "END:VEVENT\r\n"});
    start();
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(titles(), QStringList({"Under way", "Untitled meeting", "New York", "In 47 hours"}));
    const auto &first = service->upcoming()[0];
    EXPECT_EQ(first.id, "underway/" + now.addSecs(-600).toString(Qt::ISODate));
    // The second attendee has an address but no CN, and only names are listed.
    EXPECT_EQ(first.attendees, QStringList({"Ann Lee"}));
    EXPECT_TRUE(service->upcoming()[1].attendees.isEmpty());
    // QDateTime compares instants, so this holds only if the local time in the file was read in
    // its TZID zone.
    EXPECT_EQ(service->upcoming()[2].start, now.addSecs(7200));
    EXPECT_EQ(service->current(now)->title, "Under way");
}

TEST_F(CalendarServiceLive, ListsSixOfNineWithTiesInFileOrder) {
    QList<QByteArray> events;
    for (int i : {9, 3, 7, 1, 5, 2, 8, 6})
        events << at(QString("m%1").arg(i), i * 600, i * 600 + 300, QString("M%1").arg(i));
    // Placed right behind M3 with the same start, 1800 seconds ahead, but an earlier end, 1860
    // against 2100. M3 still comes first below, so the file order settles a tie and the end time
    // does not.
    events.insert(2, at("tie", 3 * 600, 3 * 600 + 60, "M3 too"));
    writeCalendar("nine.ics", events);
    start();
    // Nine meetings are within the horizon; the list stops at six, which drops M7, M8 and M9.
    EXPECT_EQ(titles(), QStringList({"M1", "M2", "M3", "M3 too", "M5", "M6"}));
}

TEST_F(CalendarServiceLive, ListsADailyMeetingWithItsException) {
    // Daily from a week ago, an hour from now each day; today's is cancelled, tomorrow's moved.
    const QDateTime first = now.addDays(-7).addSecs(3600);
    writeCalendar("daily.ics", {at("daily", -7 * 86400 + 3600, -7 * 86400 + 5400, "Daily",
                                   {"RRULE:FREQ=DAILY", "EXDATE:" + icsTime(first.addDays(7))}),
                                at("daily", 86400 + 7200, 86400 + 9000, "Daily, later",
                                   {"RECURRENCE-ID:" + icsTime(first.addDays(8))})});
    start();
    // One entry remains: the earlier days are over, day 7 is removed by EXDATE, day 8 is replaced
    // by the moved event, and day 9 would start 49 hours from now, beyond the horizon.
    ASSERT_EQ(titles(), QStringList({"Daily, later"}));
    EXPECT_EQ(service->upcoming()[0].start, now.addSecs(86400 + 7200));
}

TEST_F(CalendarServiceLive, RemindsAMinuteBeforeAndATapReachesTheShell) {
    writeCalendar("soon.ics",
                  {at("five", 300, 1800, "Design <review> & plan"), at("half", 30, 600, "Too soon")});
    std::optional<CalendarService::Upcoming> tapped;
    start();
    // Set after start(), since the service does not exist before it.
    service->onReminderTapped = [&](const CalendarService::Upcoming &meeting) { tapped = meeting; };
    QSignalSpy shell(&notifier, &Notifier::tapped); // the service is not the tap's only listener
    const QString id = "meeting-five/" + now.addSecs(300).toString(Qt::ISODate);
    // Reminders are waited for separately, as they may be scheduled after the list is announced.
    // "Too soon" starts in 30 seconds, so its reminder time has passed and it gets none.
    ASSERT_TRUE(waitFor([&] { return !reminders().isEmpty(); }));
    EXPECT_EQ(reminders(), QStringList({id}));

    // The reminder is due at 300 - 60 = 240 seconds. This stops at 239, and the next second fires
    // it.
    clock.advance(4 * kMinute - 1000);
    EXPECT_EQ(reminders(), QStringList({id}));
    clock.advance(1000);
    EXPECT_TRUE(reminders().isEmpty());
    // The request leaves the pending list as soon as it fires, but the notification reaches the
    // server over the bus, so it has to be waited for.
    ASSERT_TRUE(waitFor([&] { return server.notifications().size() == 1; }));
    const auto &shown = server.notifications()[0];
    EXPECT_EQ(shown.summary, "Design <review> & plan");
    EXPECT_EQ(shown.body, "Starts in 1 minute. Click to start a Pevrix session.");
    EXPECT_TRUE(shown.actions.contains("listen"));

    server.invoke(shown.id);
    ASSERT_TRUE(waitFor([&] { return tapped.has_value(); }));
    // The meeting handed over carries the bare occurrence id, while the notifier's signal below
    // carries the one with the "meeting-" prefix.
    EXPECT_EQ(tapped->id, "five/" + now.addSecs(300).toString(Qt::ISODate));
    EXPECT_EQ(tapped->title, "Design <review> & plan");
    ASSERT_EQ(shell.count(), 1);
    EXPECT_EQ(shell[0][0].toString(), id);
}

TEST_F(CalendarServiceLive, TurningRemindersOffWithdrawsOnlyOurs) {
    writeCalendar("a.ics", {at("a", 600, 1200, "A")});
    start();
    ASSERT_TRUE(waitFor([&] { return reminders().size() == 1; }));
    Notifier::Request other;
    other.identifier = "other-1";
    // Due in an hour, so it is still pending when the service withdraws its own reminders.
    notifier.add(other, now.addSecs(3600));

    AppSettings(prefs).setMeetingNotifications(false);
    // The changed setting is applied by a pass, so each switch is followed by a refresh. The list
    // itself does not depend on it.
    service->refresh();
    ASSERT_TRUE(waitFor([&] { return reminders().isEmpty(); }));
    EXPECT_EQ(notifier.pendingIdentifiers(), QStringList({"other-1"}));
    EXPECT_EQ(titles(), QStringList({"A"}));

    AppSettings(prefs).setMeetingNotifications(true);
    service->refresh();
    EXPECT_TRUE(waitFor([&] { return reminders().size() == 1; }));
}

TEST_F(CalendarServiceLive, WithoutAccessTheListEmptiesAndRemindersStay) {
    writeCalendar("a.ics", {at("a", 600, 1200, "A")});
    start();
    ASSERT_TRUE(waitFor([&] { return reminders().size() == 1; }));
    ASSERT_TRUE(QDir(files.calendarsFolder()).removeRecursively());
    service->refresh();
    // Checked without waiting: a refresh that finds no folder empties the list before it returns.
    // The reminder already scheduled is kept.
    EXPECT_FALSE(service->isConnected());
    EXPECT_TRUE(service->upcoming().isEmpty());
    EXPECT_EQ(reminders().size(), 1);
}

TEST_F(CalendarServiceLive, ConnectOpensTheFolderAndANewFileRefreshes) {
    start();
    EXPECT_FALSE(service->isConnected());
    // An empty string means success. The folder did not exist before this call, and connecting
    // makes it.
    EXPECT_EQ(service->connect(), "");
    EXPECT_TRUE(service->isConnected());
    EXPECT_EQ(opener.opened, QList<QUrl>({QUrl::fromLocalFile(home.dataHome() + "/Pevrix/calendars")}));
    EXPECT_TRUE(service->upcoming().isEmpty());

    writeCalendar("new.ics", {at("new", 600, 1200, "Added elsewhere")});
    // No refresh is called here: the service notices the new file by itself.
    ASSERT_TRUE(waitFor([&] { return titles() == QStringList({"Added elsewhere"}); }));
    EXPECT_TRUE(waitFor([&] { return reminders().size() == 1; }));
}

// What failed is returned in the user's words: the folder, or the file manager.
TEST_F(CalendarServiceLive, AFolderThatWasNotMadeOrNotOpenedIsTold) {
    start();
    opener.refuse = true;
    EXPECT_EQ(service->connect(), CalendarService::kNotOpened);
    // The opener records a refused attempt too, so this one counts.
    EXPECT_EQ(opener.opened.size(), 1);
    opener.refuse = false;
    // A file where the folder goes: no mode bits needed, so it holds for root too.
    ASSERT_TRUE(QDir(files.calendarsFolder()).removeRecursively());
    home.writeFile(files.calendarsFolder(), "not a folder");
    EXPECT_EQ(service->openFolder(), CalendarService::kNoFolder);
    EXPECT_EQ(opener.opened.size(), 1) << "nothing to open";
}

TEST_F(CalendarServiceLive, RefreshesEveryQuarterHourAndWhenTheClockJumps) {
    const qint64 horizon = 48 * 3600;
    writeCalendar("far.ics",
                  {at("soon", horizon + 600, horizon + 900, "Beyond by ten minutes"),
                   at("later", horizon + 3 * 3600, horizon + 3 * 3600 + 60, "Beyond by three hours")});
    start();
    EXPECT_TRUE(service->upcoming().isEmpty());
    // The nearer meeting comes within 48 hours after 600 seconds, yet at 899 it is still unlisted:
    // the list changes with a pass, not with the passing of time.
    clock.advance(15 * kMinute - 1000);
    EXPECT_TRUE(service->upcoming().isEmpty());
    clock.advance(1000); // a pass still waiting for the bus runs this one after it
    EXPECT_TRUE(waitFor([&] { return titles() == QStringList({"Beyond by ten minutes"}); }));

    clock.jump(3 * 3600 * 1000); // a resume after three hours asleep
    // The jump is noticed by a periodic check, so the clock runs on for one interval. By then 900
    // + 10800 seconds have passed, enough to bring the second meeting, 10800 beyond the horizon,
    // into the list.
    clock.advance(Meetings::kClockCheckEveryMs);
    EXPECT_TRUE(waitFor([&] {
        return titles() == QStringList({"Beyond by ten minutes", "Beyond by three hours"});
    }));
}

TEST_F(CalendarServiceLive, PassesCloseTogetherLeaveOneReminderPerMeeting) {
    // Without a UID every pass makes a new id, so overlapping passes would leave stale ones.
    writeCalendar("anon.ics", {at(QString(), 600, 1200, "No UID")});
    // Not start(), which would wait until the first pass had finished.
    create();
    QSignalSpy passes(service.get(), &CalendarService::upcomingChanged);
    service->refresh(); // the first pass is still running: these two make one more pass
    service->refresh();
    ASSERT_TRUE(waitFor([&] {
        // Two lists for three requests: refreshes made during a pass are merged into one. The only
        // reminder must belong to the newest list; value(0) keeps the check valid while that list
        // is empty.
        return passes.count() == 2 &&
               reminders() == QStringList({"meeting-" + service->upcoming().value(0).id});
    }));
    // The length of a UUID without braces, made up in place of the absent UID.
    EXPECT_EQ(service->upcoming()[0].id.size(), 36);
}
