/*
 * Checks how a meeting session is shown as text and how it passes to and from JSON. There are two
 * ways in, MeetingSession::fromJson on a Qt document and SessionJson::decode on the raw text, and
 * several tests feed both the same input and require the same session or none. The decoding tables
 * are built from a fixed valid text with one part varied, so each case turns on a single rule. The
 * display tests cover the title, the duration, the history entry and the transcript.
 */
#include "store/MeetingSession.h"
#include "store/SessionJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

// A fixed moment in UTC with whole seconds, so sums of times and written text come out the same on
// every run.
const QDateTime kStart(QDate(2026, 1, 31), QTime(14, 5, 9), Qt::UTC);

// The id is new on each call, so two sessions made here differ even with the same title. No end,
// kind or duration is set.
MeetingSession session(const QString &title = "Weekly sync") {
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.startedAt = kStart;
    return s;
}

// A text Qt can't parse gives an empty object, so a syntax error reaches fromJson as missing
// required keys and is refused there.
QJsonObject parse(const char *json) {
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(MeetingSession, DisplayTitle) {
    struct Case {
        const char *title, *shown;
    };
    // Just the exact word "Meeting" and the empty title are replaced. Another case or a trailing
    // space makes it a title to be shown as it is. The first element names its type so that the
    // list type can be deduced for the others.
    for (const Case c : {Case{"Meeting", "Untitled session"},
                         {"", "Untitled session"},
                         {"meeting", "meeting"},
                         {"Meeting ", "Meeting "},
                         {"Budget review", "Budget review"}})
        EXPECT_EQ(session(c.title).displayTitle(), c.shown) << c.title;
}

TEST(MeetingSession, DurationText) {
    struct Case {
        int seconds;
        const char *text;
    };
    // Minutes are rounded down, with one minute as the least, even for an end before the start.
    // From an hour on, hours are split off but days are not: 3723 seconds are 62 full minutes, "1h
    // 2m", and 90000 seconds are 1500 minutes, "25h 0m".
    for (const Case c : {Case{20, "1m"},
                         {0, "1m"},
                         {-300, "1m"},
                         {119, "1m"},
                         {120, "2m"},
                         {3599, "59m"},
                         {3600, "1h 0m"},
                         {3723, "1h 2m"},
                         {7500, "2h 5m"},
                         {90000, "25h 0m"}}) {
        MeetingSession s = session();
        s.endedAt = kStart.addSecs(c.seconds);
        EXPECT_EQ(s.durationText(), c.text) << c.seconds;
        // With no kind set, the history entry shows the same text as the duration.
        EXPECT_EQ(s.historyTrailing(), c.text) << c.seconds;
    }
    // The time listened, when stored, whatever lay between its start and its end.
    MeetingSession resumed = session();
    // Start to end is 88260 seconds, which would read "24h 31m". The stored 1863 seconds must win
    // and give "31m".
    resumed.endedAt = kStart.addDays(1).addSecs(1860);
    resumed.duration = 1863;
    EXPECT_EQ(resumed.durationText(), "31m");
    // Still running: measured up to now.
    MeetingSession running = session();
    // 125 minutes back gives "2h 5m" as long as less than a minute passes before the check, since
    // the rest is rounded down.
    running.startedAt = QDateTime::currentDateTimeUtc().addSecs(-125 * 60);
    EXPECT_EQ(running.durationText(), "2h 5m");
}

TEST(MeetingSession, HistoryTrailingOfAChatCountsQuestions) {
    struct Case {
        int turns;
        const char *text;
    };
    for (const Case c : {Case{0, "0 questions"}, {1, "1 question"}, {3, "3 questions"}}) {
        MeetingSession s = session();
        s.kind = "chat";
        // The end lies an hour after the start, so a chat wrongly shown by its length would read
        // "1h 0m" instead of a count.
        s.endedAt = kStart.addSecs(3600);
        for (int i = 0; i < c.turns; ++i)
            s.chat.append(SavedTurn{"q", "a"});
        EXPECT_EQ(s.historyTrailing(), c.text) << c.turns;
    }
    MeetingSession other = session();
    other.kind = "meeting";
    other.endedAt = kStart.addSecs(600);
    // A turn in the chat does not make a session a chat; the kind decides, so the ten minutes are
    // shown.
    other.chat.append(SavedTurn{"q", "a"});
    EXPECT_EQ(other.historyTrailing(), "10m");
}

TEST(MeetingSession, TranscriptText) {
    MeetingSession s = session();
    EXPECT_EQ(s.transcriptText(), "");
    const QDateTime local(QDate(2026, 3, 2), QTime(9, 4, 5), Qt::LocalTime);
    // The second line is 14 h 1 min 1 s after 09:04:05, so 23:05:06, which also pins the 24-hour
    // form. The first carries a translation that must not appear in the transcript.
    s.lines = {{QUuid::createUuid(), "You", "Hello there", local, "Hola"},
               {QUuid::createUuid(), "Them", "Hi", local.addSecs(3600 * 14 + 61), std::nullopt}};
    EXPECT_EQ(s.transcriptText(), "[09:04:05] You: Hello there\n[23:05:06] Them: Hi");
}

TEST(MeetingSession, DecodingIsStrict) {
    const char *lineOk =
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","speaker":"You","text":"t","time":"2026-01-31T14:05:09Z"})";
    struct Case {
        std::string json;
        bool decodes;
    };
    // Builds a complete valid session with extra keys put in before the closing brace, so extra
    // must be empty or start with a comma.
    const auto with = [](const std::string &extra) {
        return R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","title":"T","startedAt":"2026-01-31T14:05:09Z","lines":[],"chat":[],"summary":"")" +
               extra + "}";
    };
    // The replaced lengths are those of the texts searched for: "lines":[] has 10 characters and
    // "chat":[] has 9. Null counts as absent for the optional keys, and a duration may be written
    // as 1.8e3 because it is the whole number 1800. For the year limits, 9999-12-31T23:59:59-00:01
    // is already in year 10000 in UTC, and 0001-01-01T00:59:59+01:00 is still in year 0.
    const Case cases[] = {
        {with(""), true},
        {with(R"(,"endedAt":"2026-01-31T15:00:00+02:00","attendees":["Ann"],"kind":"chat")"), true},
        {with(R"(,"endedAt":null)"), true},
        {with(R"(,"endedAt":"2026-01-31T15:00:00.250Z")"), false}, // fractional seconds
        {with(R"(,"endedAt":"2026-01-31 15:00:00Z")"), false},
        {with(R"(,"endedAt":"2026-02-30T15:00:00Z")"), false},
        {with(R"(,"endedAt":"2026-02-29T15:00:00Z")"), false},
        {with(R"(,"endedAt":"2024-02-29T23:59:59-01:30")"), true},
        {with(R"(,"endedAt":"2026-01-31T24:00:00Z")"), false},
        {with(R"(,"endedAt":"0000-01-01T00:00:00Z")"), false},
        // The offset must not carry the moment out of the years 0001-9999: it could not be written back.
        {with(R"(,"endedAt":"9999-12-31T23:59:59Z")"), true},
        {with(R"(,"endedAt":"9999-12-31T23:59:59-00:01")"), false},
        {with(R"(,"endedAt":"0001-01-01T01:00:00+01:00")"), true},
        {with(R"(,"endedAt":"0001-01-01T00:59:59+01:00")"), false},
        {with(R"(,"attendees":["Ann",3])"), false},
        {with(R"(,"kind":1)"), false},
        // The time listened: whole seconds.
        {with(R"(,"duration":1863)"), true},
        {with(R"(,"duration":1.8e3)"), true},
        {with(R"(,"duration":null)"), true},
        {with(R"(,"duration":1.5)"), false},
        {with(R"(,"duration":"1863")"), false},
        {with(R"(,"duration":1e300)"), false},
        {R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","title":"T","startedAt":"2026-01-31T14:05:09Z","lines":[],"summary":""})",
         false}, // no chat
        {R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","title":"T","startedAt":"2026-01-31T14:05:09Z","lines":[],"chat":[]})",
         false}, // no summary
        {R"({"id":"{C56A4180-65AA-42EC-A945-5FD21DEC0538}","title":"T","startedAt":"2026-01-31T14:05:09Z","lines":[],"chat":[],"summary":""})",
         false}, // braces are not ours
        {R"({"id":"c56a4180-65aa-42ec-a945-5fd21dec0538","title":"T","startedAt":"2026-01-31T14:05:09Z","lines":[],"chat":[],"summary":""})",
         true},
        {R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","title":7,"startedAt":"2026-01-31T14:05:09Z","lines":[],"chat":[],"summary":""})",
         false},
        {with("").replace(with("").find("\"lines\":[]"), 10, std::string("\"lines\":[") + lineOk + "]"),
         true},
        {with("").replace(
             with("").find("\"lines\":[]"), 10,
             R"("lines":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","speaker":"You","text":"t","time":"2026-01-31T14:05:09.5Z"}])"),
         false},
        {with("").replace(
             with("").find("\"lines\":[]"), 10,
             R"("lines":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","speaker":"You","time":"2026-01-31T14:05:09Z"}])"),
         false},
        {with("").replace(with("").find("\"chat\":[]"), 9, R"("chat":[{"question":"q"}])"), false},
    };
    for (const Case &c : cases) {
        const auto viaDocument = MeetingSession::fromJson(parse(c.json.c_str()));
        EXPECT_EQ(viaDocument.has_value(), c.decodes) << c.json;
        // The optionals are compared whole: both readers must refuse, or both must give equal
        // sessions. A reader that accepts the text but reads a field differently fails too.
        EXPECT_EQ(SessionJson::decode(c.json), viaDocument) << c.json;
    }

    const auto offset =
        MeetingSession::fromJson(parse(with(R"(,"endedAt":"2026-01-31T15:00:00+02:00")").c_str()));
    ASSERT_TRUE(offset);
    // The offset is taken off to reach UTC: 15:00 at +02:00 is 13:00.
    EXPECT_EQ(*offset->endedAt, QDateTime(QDate(2026, 1, 31), QTime(13, 0, 0), Qt::UTC));
    EXPECT_EQ(SessionJson::decode(with(R"(,"duration":1863)"))->duration, 1863);
    const auto leap = SessionJson::decode(with(R"(,"endedAt":"2024-02-29T23:59:59-01:30")"));
    ASSERT_TRUE(leap);
    // A negative offset is added on: 23:59:59 plus 1 h 30 min is 01:29:59 on the next day, which
    // is 1 March because 29 February ends the month in 2024.
    EXPECT_EQ(*leap->endedAt, QDateTime(QDate(2024, 3, 1), QTime(1, 29, 59), Qt::UTC));
    EXPECT_EQ(leap->startedAt, QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9), Qt::UTC));
}

TEST(MeetingSession, EncodingWritesOptionalKeysOnlyWhenPresent) {
    MeetingSession s = session();
    // 750 ms would round up to the next second; the text expected below still ends in :09, so the
    // fraction is cut off.
    s.startedAt = kStart.addMSecs(750);
    s.lines = {{QUuid::createUuid(), "Them", "t", kStart, std::nullopt}};
    const QJsonObject o = s.toJson();
    // An unset optional must leave its key out altogether. Writing null would also decode, but
    // would fail here.
    for (const char *absent : {"endedAt", "attendees", "kind", "duration"})
        EXPECT_FALSE(o.contains(absent)) << absent;
    EXPECT_FALSE(o.value("lines").toArray()[0].toObject().contains("translation"));
    EXPECT_EQ(o.value("startedAt").toString(), "2026-01-31T14:05:09Z");
    // Ids are written in upper case without braces. The decoder takes lower case as well, but
    // refuses braces.
    EXPECT_EQ(o.value("id").toString(), s.id.toString(QUuid::WithoutBraces).toUpper());

    // Now every optional is set, the line's translation included, so the way there and back covers
    // the keys missing above.
    s.endedAt = kStart.addSecs(60);
    s.attendees = QStringList{"Ann", "Bo"};
    s.kind = "chat";
    s.duration = 45;
    s.lines[0].translation = "tr";
    const auto back = MeetingSession::fromJson(s.toJson());
    ASSERT_TRUE(back);
    MeetingSession expected = s;
    // The start is the one value that changes on the way, having lost its 750 ms.
    expected.startedAt = kStart; // whole seconds
    EXPECT_EQ(*back, expected);
}

TEST(MeetingSession, FileReaderTakesTheTextsQtsReaderTakes) {
    // Ends in a comma and lacks summary and title, which each case supplies along with the detail
    // under test.
    const std::string head =
        R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","startedAt":"2026-01-31T14:05:09Z","lines":[],"chat":[],)";
    struct Case {
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {head + R"("summary":"","title":"T"})", true},
        {" \n\t" + head + R"("summary":"","title":"T"}  )" + "\n", true},
        {head + R"("summary":"","title":"T"} x)", false}, // trailing text
        {head + R"("summary":"","title":"T",})", false},  // trailing comma
        {head + R"("summary":"" "title":"T"})", false},   // missing comma
        {head + R"("summary":"","title":"T")", false},    // unclosed
        {head + R"("summary":"","title":'T'})", false},
        {head + R"("summary":"","title":"a\qb"})", true}, // an unknown escape, which Qt's reader takes
        {head + R"("summary":"","title":"a\u00"})", false},
        {head + "\"summary\":\"\",\"title\":\"a\nb\"}", true},     // a raw control character, likewise
        {head + "\"summary\":\"\",\"title\":\"caf\xE9\"}", false}, // not UTF-8
        {head + R"("summary":"","title":"T","extra":{"n":[1,-2.5e3,true,false,null,{"x":"y"}]}})", true},
        {head + R"("summary":"","title":"T","extra":01})", false},
        {head + R"("summary":"","title":"T","extra":1.})", true}, // likewise
        {head + R"("summary":"","title":"T","extra":tru})", false},
        {head + R"("summary":"","title":"T","attendees":null,"kind":null})", true},
        {head + R"("summary":"","title":"T","attendees":["a",null]})", false},
        {R"([1,2])", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SessionJson::decode(c.json).has_value(), c.decodes) << c.json;
    const auto escaped =
        SessionJson::decode(head + R"("summary":"tab\t \"q\" \\ \/ \u00e9 \ud83d\ude00 \u20AC caf)"
                                   "\xC3\xA9"
                                   R"(","\u0074itle":"T"})");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->summary, QString::fromUtf8("tab\t \"q\" \\ / \u00e9 \U0001F600 \u20AC caf\u00e9"));
    EXPECT_EQ(escaped->title, "T");
}

// The file reader and the reading through a Qt document give the same session, or none, for the
// texts where JSON readers tend to part ways.
TEST(MeetingSession, BothReadersFollowOneRule) {
    const std::string head =
        R"({"id":"C56A4180-65AA-42EC-A945-5FD21DEC0538","startedAt":"2026-01-31T14:05:09Z",)";
    // Completes the object after head and the case's own keys. Because it comes last, its empty
    // lines, chat and summary override any the case wrote before it.
    const std::string tail = R"("lines":[],"chat":[],"summary":""})";
    const std::string line =
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","speaker":"You","text":"t","time":"2026-01-31T14:05:09Z"})";
    const QString bom(QChar(0xFEFF));
    struct Case {
        std::string json;
        std::optional<QString> title; // nothing: no session
    };
    // The start text is split after \xBF because a hex escape would otherwise swallow the digits
    // of 2026. For numbers, 1 followed by 400 zeros is too large for a double, and 1e-999 is
    // refused for shrinking to zero, while 0e999 is a true zero and passes. Where a case brings
    // its own last lines, tail.substr(11) drops "lines":[] and its comma so that they are not
    // overridden.
    const Case cases[] = {
        // A raw U+FEFF opening a string value without escapes is a byte order mark; escaped, in a
        // string with an escape, or in a key, it is text.
        {head + "\"title\":\"\xEF\xBB\xBFT\"," + tail, "T"},
        {head + "\"title\":\"\xEF\xBB\xBF\xEF\xBB\xBFT\"," + tail, bom + "T"},
        {head + R"("title":"\ufeffT",)" + tail, bom + "T"},
        {head + "\"title\":\"\xEF\xBB\xBFT\\n\"," + tail, bom + "T\n"},
        {head + "\"\xEF\xBB\xBFtitle\":\"T\"," + tail, std::nullopt}, // a key is looked up as written
        {head +
             "\"startedAt\":\"\xEF\xBB\xBF"
             "2026-01-31T14:05:09Z\",\"title\":\"T\"," +
             tail,
         "T"},
        // A number that does not fit a double spoils the file, wherever it stands.
        {head + R"("title":"T","extra":1e999,)" + tail, std::nullopt},
        {head + R"("title":"T","extra":[-1e999],)" + tail, std::nullopt},
        {head + R"("title":"T","extra":1e-999,)" + tail, std::nullopt},
        {head + R"("title":"T","extra":2.4e-324,)" + tail, std::nullopt},
        {head + R"("title":"T","extra":{"n":1)" + std::string(400, '0') + "}," + tail, std::nullopt},
        {head + R"("title":"T","extra":[1e308,2.5e-324,0e999,-0.0e-999],)" + tail, "T"},
        // The last of duplicated keys counts, at every level.
        {head + R"("title":5,"title":"T",)" + tail, "T"},
        {head + R"("title":"T","title":5,)" + tail, std::nullopt},
        {head + R"("title":"T","lines":"none","endedAt":"later","endedAt":null,"kind":1,"kind":"chat",)" +
             tail,
         "T"},
        {head + R"("title":"T","attendees":[1],"attendees":["Ann"],)" + tail, "T"},
        {head + R"("title":"T","attendees":["Ann"],"attendees":[1],)" + tail, std::nullopt},
        {head + R"("title":"T","chat":[{"question":1,"question":"q","answer":"a"}],"lines":[)" +
             R"({"id":"x","speaker":"You","text":"t","time":"2026-01-31T14:05:09Z","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"}],"summary":""})",
         "T"},
        {head + R"("title":"T","lines":[)" + line + R"(,{"id":1}],"lines":[)" + line + "]," + tail.substr(11),
         "T"},
        {head + R"("title":"T","startedAt":"yesterday",)" + tail, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto viaDocument = MeetingSession::fromJson(parse(c.json.c_str()));
        const auto viaFile = SessionJson::decode(c.json);
        // Agreement is checked before the expected result, so a failure tells whether the readers
        // differ or share the same wrong answer.
        EXPECT_EQ(viaFile, viaDocument);
        // This has to stop the case on a mismatch, because viaFile is dereferenced below on the
        // strength of c.title alone.
        ASSERT_EQ(viaFile.has_value(), c.title.has_value());
        if (c.title) {
            EXPECT_EQ(viaFile->title, *c.title);
        }
    }
}
