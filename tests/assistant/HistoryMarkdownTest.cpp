// A saved session as Markdown, in a fixed locale and time zone.
#include "assistant/SessionMarkdown.h"

#include <QLocale>
#include <ctime>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

// Local time and the default locale for one test; both come back after it.
class FixedZoneAndLocale : public ::testing::Test {
protected:
    // The initialisers read TZ before the body overwrites it. The flag is kept beside the text
    // because an unset variable and an empty one both read as an empty string, and the destructor
    // must tell them apart.
    FixedZoneAndLocale()
        : m_zone(qEnvironmentVariable("TZ"))
        , m_hadZone(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "America/New_York");
        // tzset makes the C library take up the changed variable; localtime_r isn't bound to look
        // at TZ by itself.
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~FixedZoneAndLocale() override {
        if (m_hadZone)
            qputenv("TZ", m_zone.toLocal8Bit());
        else
            qunsetenv("TZ");
        tzset();
        QLocale::setDefault(QLocale::c());
        QLocale::setDefault(QLocale::system());
    }

    // Summary, chat and lines stay empty, so a test adds just the parts it wants to see in the
    // text.
    static MeetingSession session() {
        MeetingSession s;
        s.id = QUuid::createUuid();
        s.title = "Budget review";
        // 15:04 in New York.
        s.startedAt = QDateTime(QDate(2026, 12, 16), QTime(20, 4, 59), Qt::UTC);
        s.endedAt = s.startedAt.addSecs(3600);
        s.attendees = QStringList{"Ann Lee"};
        return s;
    }

private:
    QString m_zone;
    bool m_hadZone;
};

} // namespace

// Sections without content leave no heading behind: the text ends after the date. A session of
// kind "chat" titled "Meeting" is headed "Untitled session" instead of by its stored title.
TEST_F(FixedZoneAndLocale, HeadingAndDateOnlyWhenNothingElseWasKept) {
    MeetingSession s = session();
    EXPECT_EQ(SessionMarkdown::text(s), QString::fromUtf8("# Budget review\n\nDec 16, 2026, 3:04 PM\n\n"));
    s.title = "Meeting";
    s.kind = "chat";
    EXPECT_EQ(SessionMarkdown::text(s), QString::fromUtf8("# Untitled session\n\nDec 16, 2026, 3:04 PM\n\n"));
}

TEST_F(FixedZoneAndLocale, NotesQuestionsAndTranscriptInThatOrder) {
    MeetingSession s = session();
    // The summary brings a second-level heading of its own, which is expected unchanged below "##
    // Notes".
    s.summary = "## Key takeaways\n- Ship it";
    s.chat = {{"What did we decide?", "To **ship**."}, {"Who owns it?", "Bo."}};
    // Line times are local and carry no date: 04:00 UTC on 17 December prints as 11:00:00 PM,
    // still the 16th in New York. The start is 3:04:59 PM, so one second later gives 3:05:00 PM.
    // The Spanish text in the last field is not part of the output.
    s.lines = {{QUuid::createUuid(), "Them", "Shall we start?", s.startedAt.addSecs(1), "¿Empezamos?"},
               {QUuid::createUuid(), "You", "Yes.", QDateTime(QDate(2026, 12, 17), QTime(4, 0, 0), Qt::UTC),
                std::nullopt}};
    EXPECT_EQ(SessionMarkdown::text(s), QString::fromUtf8("# Budget review\n\n"
                                                          "Dec 16, 2026, 3:04 PM\n\n"
                                                          "## Notes\n\n## Key takeaways\n- Ship it\n\n"
                                                          "## Questions\n\n"
                                                          "**What did we decide?**\n\nTo **ship**.\n\n"
                                                          "**Who owns it?**\n\nBo.\n\n"
                                                          "## Transcript\n\n"
                                                          "[3:05:00 PM] **Them:** Shall we start?\n"
                                                          "[11:00:00 PM] **You:** Yes.\n"));
}

// No fixture is needed, as both functions take the locale as an argument. The expected patterns
// rest on Qt's own locale data.
TEST(SessionMarkdownFormats, LongFormatsLoseTheWeekdayAndZoneInEveryLocale) {
    struct Case {
        QLocale locale;
        const char *date, *time;
    };
    for (const Case &c :
         {Case{QLocale(QLocale::English, QLocale::UnitedStates), "MMM d, yyyy", "h:mm:ss AP"},
          Case{QLocale(QLocale::German, QLocale::Germany), "d. MMM yyyy", "HH:mm:ss"},
          Case{QLocale(QLocale::Spanish, QLocale::Spain), "d 'de' MMM 'de' yyyy", "H:mm:ss"}}) {
        EXPECT_EQ(SessionMarkdown::dateFormat(c.locale), QString::fromUtf8(c.date))
            << c.locale.name().toStdString();
        EXPECT_EQ(SessionMarkdown::lineTimeFormat(c.locale), QString::fromUtf8(c.time))
            << c.locale.name().toStdString();
    }
}

TEST_F(FixedZoneAndLocale, LineTimesFollowTheClockChange) {
    // Clocks went back at 06:00 UTC on 1 November 2026 in New York; lines every 5 s around it,
    // also after a gap of a day, and one out of order.
    MeetingSession s = session();
    const QDateTime change(QDate(2026, 11, 1), QTime(6, 0), Qt::UTC);
    // This gives 100 lines from 05:56:40 to 06:04:55 UTC, with number 0 at index 40, exactly on
    // the change.
    for (int i = -40; i < 60; ++i)
        s.lines.append({QUuid::createUuid(), "You", QString::number(i), change.addSecs(i * 5), std::nullopt});
    s.lines.insert(70, {QUuid::createUuid(), "Them", "late", change.addDays(1), std::nullopt});
    // Index 75 counts the line just inserted at 70, so the order of the two inserts matters.
    s.lines.insert(75, {QUuid::createUuid(), "Them", "early", change.addSecs(-7200), std::nullopt});
    const QStringList lines =
        SessionMarkdown::text(s).section("## Transcript\n\n", 1).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), s.lines.size());
    const QString format = SessionMarkdown::lineTimeFormat(QLocale());
    // Each expected time is converted separately from its own line, so an offset carried over from
    // a neighbouring line would show up here.
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(
            lines[i].startsWith('[' + QLocale().toString(s.lines[i].time.toLocalTime().time(), format) + ']'))
            << lines[i].toStdString();
    // Worked by hand: 05:59:55 UTC is still four hours ahead of New York and gives 1:59:55, while
    // 06:00:00 is five hours ahead and gives 1:00:00. The early line, at 04:00 UTC, is back on the
    // four-hour offset and gives midnight.
    EXPECT_EQ(lines[39], "[1:59:55 AM] **You:** -1");
    EXPECT_EQ(lines[40], "[1:00:00 AM] **You:** 0");
    EXPECT_EQ(lines[70], "[1:00:00 AM] **Them:** late");
    EXPECT_EQ(lines[75], "[12:00:00 AM] **Them:** early");
}
