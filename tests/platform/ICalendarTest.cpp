/*
 * Gives ICalendar::parse calendar text, built by the fixture or written out here, and checks which
 * occurrences come back for a window of time. Many events are placed relative to the current
 * second, so the expected dates follow from the same arithmetic as the text; the zone tests use
 * fixed dates in 2027 because offsets depend on the season. Results can be compared by index
 * because occurrences come in the order of the events in the text, not sorted by start. Work that
 * was given up is named in a separate list of strings, which the tests on limits check along with
 * the occurrences.
 */
#include "platform/ICalendar.h"

#include "IcsFixture.h"

#include <QTimeZone>
#include <ctime>
#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {
QDateTime utcAt(int y, int m, int d, int h, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

// Runs a test in another local zone, so that a time read as local by mistake lands elsewhere.
class LocalZone {
public:
    // TZ has to be saved before the body overwrites it, hence the initialisers. Setting the
    // variable is not enough: the C library may go on using the zone it has loaded until tzset()
    // makes it read TZ again.
    explicit LocalZone(const char *zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // An unset TZ means the system's zone and an empty one does not, so a variable that was absent
    // has to be removed, not set to the empty m_old.
    ~LocalZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// Summer time runs from the last Sunday of March to the last Sunday of October. The system has no
// zone of this name, so the offsets have to come from these rules: 09:00 is 08:00 UTC on 15
// January and 07:00 UTC on 15 July.
const QByteArray kBerlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Test/Berlin\r\n"
    "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
} // namespace

TEST(ICalendarParse, ReadsTitleAttendeesAndAllDayEvents) {
    const QDateTime now = nowInSeconds();
    const QDate today = now.toLocalTime().date();
    // The attendee without a CN is left out of the names, and the comma in the quoted CN must not
    // split it. A null QString makes icsEvent leave out the SUMMARY line while "" writes an empty
    // one; both have to end as no title.
    const QByteArray text = icsCalendar(
        {icsEvent("a", now, now.addSecs(1800), "Standup",
                  {"ATTENDEE;CN=Ann Lee:mailto:ann@example.com", "ATTENDEE:mailto:nobody@example.com",
                   "ATTENDEE;CN=\"Bo, Jr.\":mailto:bo@example.com"}),
         icsEvent("b", now.addSecs(60), now.addSecs(120), QString()),
         icsEvent("c", now.addSecs(60), now.addSecs(120), ""),
         QByteArray("BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:" + today.toString("yyyyMMdd").toUtf8() +
                    "\r\nSUMMARY:Holiday\r\nEND:VEVENT\r\n")});
    // The window opens 15 minutes ago. The holiday began at midnight but ends after that, so it is
    // still in.
    const auto list = ICalendar::parse(text, now.addSecs(-900), now.addDays(2));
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
    // A DATE value carries no zone, so the day runs from local midnight, and without a DTEND it
    // lasts one day. In a zone at +02:00 that is 22:00 UTC to 22:00 UTC.
    EXPECT_EQ(list[3].start, QDateTime(today, QTime(0, 0)).toUTC());
    EXPECT_EQ(list[3].end, QDateTime(today.addDays(1), QTime(0, 0)).toUTC());
}

TEST(ICalendarParse, KeepsOnlyOccurrencesInTheWindow) {
    const QDateTime now = nowInSeconds();
    // Overlap with the window decides, not the start: "over" ended a second too early, "long"
    // began two hours ago but has ten minutes left, and "far" starts a day after the window
    // closes. "gone" lies inside and is dropped for its status.
    const QByteArray text =
        icsCalendar({icsEvent("over", now.addSecs(-3600), now.addSecs(-1), "Ended"),
                     icsEvent("long", now.addSecs(-7200), now.addSecs(600), "Under way for long"),
                     icsEvent("far", now.addSecs(3 * 86400), now.addSecs(3 * 86400 + 60), "Too far"),
                     icsEvent("gone", now.addSecs(60), now.addSecs(120), "Cancelled", {"STATUS:CANCELLED"})});
    const auto list = ICalendar::parse(text, now, now.addDays(2));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].uid, "long");
}

TEST(ICalendarParse, ExpandsADailyMeetingWithItsExceptions) {
    // Started long ago: the window, not the first date, decides what is expanded.
    const QDateTime now = nowInSeconds();
    // Counting from 0, occurrence 2000 is an hour from now, 2001 is tomorrow's and 2002 the day
    // after's. Number 2003 would start an hour past the three-day window.
    const QDateTime first = now.addDays(-2000).addSecs(3600);
    const QDateTime moved = first.addDays(2001);
    // The second event shares the UID and names, through RECURRENCE-ID, the original start it
    // replaces. The rule must then not produce that date as well, or the meeting would show up
    // twice.
    const QByteArray text =
        icsCalendar({icsEvent("daily", first, first.addSecs(900), "Daily",
                              {"RRULE:FREQ=DAILY", "EXDATE:" + icsTime(first.addDays(2000))}),
                     icsEvent("daily", moved.addSecs(7200), moved.addSecs(8100), "Daily (moved)",
                              {"RECURRENCE-ID:" + icsTime(moved)})});
    const auto list = ICalendar::parse(text, now.addSecs(-900), now.addDays(3));
    // Today's is excluded, tomorrow's moved by two hours, the day after's stays.
    ASSERT_EQ(list.size(), 2);
    // The moved meeting is earlier but comes second, as its event stands second in the text.
    EXPECT_EQ(list[0].start, first.addDays(2002));
    EXPECT_EQ(list[0].end, first.addDays(2002).addSecs(900));
    EXPECT_EQ(list[0].title, "Daily");
    EXPECT_EQ(list[1].start, moved.addSecs(7200));
    EXPECT_EQ(list[1].title, "Daily (moved)");
}

TEST(ICalendarParse, ExpandsARuleWithACount) {
    const QDateTime now = nowInSeconds();
    // COUNT runs from the first date, not from the window. Occurrences 0 to 2 are over, number 3
    // starts a minute from now and number 4 a day later; then the rule is used up, although the
    // window goes on for days.
    const QDateTime first = now.addDays(-3).addSecs(60);
    const auto list = ICalendar::parse(
        icsCalendar({icsEvent("n", first, first.addSecs(60), "Five times", {"RRULE:FREQ=DAILY;COUNT=5"})}),
        now, now.addDays(10));
    EXPECT_EQ(starts(list), QList<QDateTime>({first.addDays(3), first.addDays(4)}));
}

TEST(ICalendarParse, ARuleWithACountIsWalkedFromItsFirstDateToToday) {
    const QDateTime now = nowInSeconds();
    const QDateTime soon = now.addSecs(3600);
    // Daily 5,000 times since 2020, an hour from now each day.
    const QDateTime daily(QDate(2020, 1, 1), soon.time(), Qt::UTC);
    // Counting from 0, occurrence number done falls on soon. COUNT=done therefore stops the day
    // before and gives nothing, while COUNT=done+1 ends exactly on soon, so a walk that is off by
    // one fails on one of the two.
    const qint64 done = daily.daysTo(soon); // occurrences before the one an hour from now
    // Weekly since 2015, on tomorrow's weekday, until long after today.
    const QDateTime tomorrow = now.addDays(1);
    QDateTime weekly(QDate(2015, 1, 1), tomorrow.time(), Qt::UTC);
    // Moves forward 0 to 6 days to tomorrow's weekday; the + 7 keeps the remainder from going
    // negative. 1 January 2015 was a Thursday (4), so for a Monday (1) this is (1 - 4 + 7) % 7 = 4
    // days, to 5 January.
    weekly = weekly.addDays((tomorrow.date().dayOfWeek() - weekly.date().dayOfWeek() + 7) % 7);
    const QByteArray text =
        icsCalendar({repeating("daily", daily, "FREQ=DAILY;COUNT=5000"),
                     repeating("weekly", weekly, "FREQ=WEEKLY;COUNT=1500"),
                     repeating("ended", daily, "FREQ=DAILY;COUNT=" + QByteArray::number(done)),
                     repeating("last", daily, "FREQ=DAILY;COUNT=" + QByteArray::number(done + 1))});
    QStringList skipped;
    // Two days hold soon and the day after it; the third daily date is an hour past the end.
    const auto list = ICalendar::parse(text, now, now.addSecs(172800), {}, &skipped);
    QStringList got;
    for (const auto &o : list)
        got << o.uid + " " + o.start.toString(Qt::ISODate);
    const auto at = [](const char *uid, const QDateTime &t) {
        return uid + QString(" ") + t.toString(Qt::ISODate);
    };
    EXPECT_EQ(got, QStringList({at("daily", soon), at("daily", soon.addDays(1)), at("weekly", tomorrow),
                                at("last", soon)}));
    // Walking thousands of dates has to stay within the default limits, or a rule would be named
    // here.
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join(", ").toStdString();
}

TEST(ICalendarParse, RulesWalkedFromTheWindowMatchTheirCountFromTheFirstDate) {
    // From the window, the walk jumps whole periods; counted, it walks every one. Both must
    // give the dates the rule gives.
    const QDateTime first = utcAt(2020, 1, 8, 9, 30); // a Wednesday
    const QDateTime from = utcAt(2027, 3, 1, 0), to = utcAt(2027, 9, 1, 0);
    struct Case {
        const char *rule;
        QList<QDateTime> some; // dates that must be among them
    };
    // INTERVAL counts from the first date, so a jump must land on the right period. The week of 1
    // March 2027 is 373 weeks after the first, an odd number, so INTERVAL=2 resumes on 8 March.
    // July 2027 is 90 months after January 2020, which INTERVAL=5 divides. The window opens 2609
    // days after the first date, so 3 * 870 = 2610 gives 2 March.
    const QList<Case> cases = {
        {"FREQ=DAILY;INTERVAL=3", {first.addDays(3 * 870)}},
        {"FREQ=HOURLY;INTERVAL=7", {first.addSecs(7 * 3600 * 8944)}},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", {utcAt(2027, 3, 8, 9, 30), utcAt(2027, 3, 24, 9, 30)}},
        {"FREQ=WEEKLY;BYDAY=MO,FR;BYSETPOS=1", {utcAt(2027, 3, 1, 9, 30), utcAt(2027, 3, 29, 9, 30)}},
        {"FREQ=DAILY;BYHOUR=8,17;BYMINUTE=0,30", {utcAt(2027, 3, 2, 8), utcAt(2027, 3, 2, 17, 30)}},
        {"FREQ=MONTHLY;INTERVAL=5;BYMONTHDAY=31", {utcAt(2027, 7, 31, 9, 30)}},
        {"FREQ=MONTHLY;BYDAY=-1FR", {utcAt(2027, 3, 26, 9, 30)}},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", {utcAt(2027, 3, 28, 9, 30)}},
        {"FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=30;INTERVAL=7", {utcAt(2027, 3, 30, 9, 30)}},
    };
    for (const Case &c : cases) {
        const auto near = ICalendar::parse(icsCalendar({repeating("r", first, c.rule)}), from, to);
        // The count has to be large enough to carry each rule past the window. The densest one,
        // four times a day, needs about 11,200 dates to reach September 2027.
        const auto counted = ICalendar::parse(
            icsCalendar({repeating("r", first, c.rule + QByteArray(";COUNT=20000"))}), from, to);
        EXPECT_EQ(starts(near), starts(counted)) << c.rule;
        // Two equal lists could both be empty or lack the same dates, so dates worked out by hand
        // are checked too.
        for (const QDateTime &t : c.some)
            EXPECT_TRUE(starts(near).contains(t)) << c.rule << " " << t.toString(Qt::ISODate).toStdString();
    }
}

TEST(ICalendarParse, CapsTheOccurrencesOfOneEvent) {
    const QDateTime now = nowInSeconds();
    const auto list = ICalendar::parse(
        icsCalendar({icsEvent("m", now, now.addSecs(30), "Every minute", {"RRULE:FREQ=MINUTELY"}),
                     icsEvent("after", now.addSecs(60), now.addSecs(120), "Still read")}),
        now, now.addSecs(172800));
    // Two days hold about 2,880 minutes, so the cap has to cut the rule short. It ends that one
    // event only: the single event behind it adds the + 1.
    ASSERT_EQ(list.size(), ICalendar::kMaxOccurrencesPerEvent + 1);
    EXPECT_EQ(list.last().uid, "after");
}

TEST(ICalendarParse, ConvertsTimesFromTheirZones) {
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
    const auto list = ICalendar::parse(text, QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC),
                                       QDateTime(QDate(2027, 12, 31), QTime(0, 0), Qt::UTC));
    const auto utc = [](int m, int d, int h, int min) {
        return QDateTime(QDate(2027, m, d), QTime(h, min), Qt::UTC);
    };
    // In the order of the text: w, s, ny, four of r, f and y.
    ASSERT_EQ(list.size(), 9);
    EXPECT_EQ(list[0].start, utc(1, 15, 8, 0));
    EXPECT_EQ(list[0].end, utc(1, 15, 9, 0));
    EXPECT_EQ(list[1].start, utc(7, 15, 7, 0));
    EXPECT_EQ(list[1].end, utc(7, 15, 7, 30));
    // New York is at -05:00 in January.
    EXPECT_EQ(list[2].start, utc(1, 15, 14, 0));
    // The rule keeps 09:00 local across the change to summer time on 28 March.
    EXPECT_EQ(starts(list.mid(3, 4)),
              QList<QDateTime>({utc(3, 25, 8, 0), utc(3, 26, 8, 0), utc(3, 27, 8, 0), utc(3, 28, 7, 0)}));
    // With neither a Z nor a TZID the time belongs to whatever zone the machine is in, so the
    // expected value is computed from local time.
    EXPECT_EQ(list[7].start, QDateTime(QDate(2027, 1, 15), QTime(9, 0), Qt::LocalTime).toUTC()); // floating
    EXPECT_EQ(list[8].start, utc(1, 20, 6, 0));

    // A daily rule in a zone from years before the window is expanded from the window on.
    const auto daily = ICalendar::parse(
        icsCalendar({kBerlinZone, "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;TZID=Test/Berlin:20200101T070000\r\n"
                                  "DURATION:PT1H\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"}),
        utc(1, 20, 0, 0), utc(1, 21, 0, 0));
    EXPECT_EQ(starts(daily), QList<QDateTime>({utc(1, 20, 6, 0)}));
}

TEST(ICalendarParse, ZonesOnlyTheFileDefinesHoldForEveryTimeOfIt) {
    // Far from the zone: a time read as local by mistake lands half a day off.
    LocalZone far("Pacific/Kiritimati");
    // Makes sure the switch of zone took effect; without it the checks below could pass for a time
    // wrongly read as local.
    ASSERT_EQ(QDateTime(QDate(2027, 1, 15), QTime(9, 0), Qt::LocalTime).offsetFromUtc(), 14 * 3600);
    // EXDATE and RECURRENCE-ID carry the zone as well and must be converted like DTSTART to match
    // an occurrence. Read as local at +14:00, 09:00 would be 19:00 UTC of the day before, match
    // nothing, and leave both the cancelled and the unmoved meeting in the list.
    const QByteArray text = icsCalendar(
        {ownZone("W. Europe Standard Time"),
         "BEGIN:VEVENT\r\nUID:daily\r\nDTSTART;TZID=W. Europe Standard Time:20260105T090000\r\n"
         "DTEND;TZID=W. Europe Standard Time:20260105T093000\r\nRRULE:FREQ=DAILY\r\n"
         "EXDATE;TZID=W. Europe Standard Time:20270116T090000\r\nSUMMARY:Daily\r\nEND:VEVENT\r\n",
         "BEGIN:VEVENT\r\nUID:daily\r\nRECURRENCE-ID;TZID=W. Europe Standard Time:20270115T090000\r\n"
         "DTSTART;TZID=W. Europe Standard Time:20270115T110000\r\n"
         "DTEND;TZID=W. Europe Standard Time:20270115T113000\r\nSUMMARY:Daily, later\r\nEND:VEVENT\r\n",
         // A zone named nowhere is UTC.
         "BEGIN:VEVENT\r\nUID:nowhere\r\nDTSTART;TZID=Nowhere Standard Time:20270114T120000\r\n"
         "DURATION:PT1H\r\nEND:VEVENT\r\n"});
    const auto list = ICalendar::parse(text, utcAt(2027, 1, 14, 0), utcAt(2027, 1, 17, 0));
    // The 15th moved to 11:00, the 16th cancelled.
    EXPECT_EQ(starts(list),
              QList<QDateTime>({utcAt(2027, 1, 14, 8), utcAt(2027, 1, 15, 10), utcAt(2027, 1, 14, 12)}));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].title, "Daily, later");
    EXPECT_EQ(list[1].end, utcAt(2027, 1, 15, 10, 30));
    EXPECT_EQ(list[2].end, utcAt(2027, 1, 14, 13));
}

TEST(ICalendarParse, WorkThatWouldStopTheReaderIsSkipped) {
    const QDateTime now = nowInSeconds();
    const QDateTime later = now.addSecs(3600), longAgo = now.addDays(-2000);
    // The impossible rules contradict themselves: a fifth Monday falls on the 29th or later, not
    // on the 1st, and day 1 of the year is not in February. The good event stands last, so it is
    // reached only if none of the others stops the reader.
    const QByteArray text = icsCalendar(
        {kMinutelyZone,
         "BEGIN:VEVENT\r\nUID:zoned\r\nDTSTART;TZID=Minutely:" +
             later.toString("yyyyMMdd'T'HHmmss").toUtf8() + "\r\nDURATION:PT30M\r\nEND:VEVENT\r\n",
         // Dates that never exist: searched for until centuries ahead.
         repeating("feb-30", longAgo, "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30;COUNT=5"),
         repeating("feb-30-monthly", longAgo, "FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30"),
         repeating("fifth-monday-first", longAgo, "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1;COUNT=3"),
         repeating("feb-new-year", longAgo, "FREQ=HOURLY;BYMONTH=2;BYYEARDAY=1;COUNT=5"),
         // Far too many steps from the first date to today.
         repeating("secondly", longAgo, "FREQ=SECONDLY;COUNT=100000000"),
         icsEvent("fine", later, later.addSecs(600), "Still read")});
    QStringList skipped;
    const auto list = ICalendar::parse(text, now, now.addDays(2), {}, &skipped);
    QStringList uids;
    for (const auto &o : list)
        uids << o.uid;
    EXPECT_EQ(uids, QStringList({"zoned", "fine"}));
    // Had the zone's +01:00 been applied, the start would be an hour earlier. value() gives a
    // default occurrence when the list is empty, where an index would be out of range.
    EXPECT_EQ(list.value(0).start, later); // the refused zone falls back to UTC
    // A rule that merely has no dates is not named; the list is for work that was refused or given
    // up.
    EXPECT_EQ(skipped, QStringList({"time zone \"Minutely\"", "the repeat rule of event \"secondly\""}));
}

TEST(ICalendarParse, EachRuleAndFileHasItsLimits) {
    const QDateTime now = nowInSeconds();
    QList<QByteArray> events;
    for (int i = 0; i < 6; ++i)
        events << icsEvent(QString("e%1").arg(i), now.addSecs(600 + i), now.addSecs(1200), "E");
    // Second place puts one single event before the rule and five after it, which tells a skipped
    // rule from a file that is cut off.
    events.insert(1, repeating("daily", now.addDays(-10).addSecs(60), "FREQ=DAILY"));
    const QByteArray text = icsCalendar(events);
    QStringList skipped;

    CalendarLimits noTime;
    // With no time at all the rule is given up, but the six single events do not depend on it.
    noTime.msPerRule = 0;
    EXPECT_EQ(ICalendar::parse(text, now, now.addDays(1), noTime, &skipped).size(), 6);
    EXPECT_EQ(skipped, QStringList({"the repeat rule of event \"daily\""}));

    CalendarLimits fewSteps; // one per event, and the rule's periods and dates
    // The first event takes one step and gives its occurrence. The daily event uses up the other
    // three before its rule is finished, so it is dropped and nothing behind it is read.
    fewSteps.stepsPerFile = 4;
    EXPECT_EQ(ICalendar::parse(text, now, now.addDays(1), fewSteps, &skipped).size(), 1);
    EXPECT_EQ(skipped, QStringList({"the repeat rule of event \"daily\"", "the rest of the file"}));

    // The list still held entries from the call before and comes back empty, so parse() starts it
    // afresh. The seventh occurrence is the daily one, a minute from now.
    EXPECT_EQ(ICalendar::parse(text, now, now.addDays(1), {}, &skipped).size(), 7);
    EXPECT_TRUE(skipped.isEmpty());
}
