// Listening through the test environment's sound server and calendars on disk: what is played into
// "spk" is the other side, what is played into "micfeed" is heard on the microphone "fakemic".
#include "ListeningFixture.h"

#include "../capture/AudioTestSupport.h"
#include "../platform/IcsFixture.h"
#include "FakeNotificationServer.h"
#include "capture/CalendarService.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/UrlOpener.h"
#include "store/Log.h"

#include <QFile>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class ListeningLive : public ListeningFixture {
protected:
    // Looks through the lines the model shows now, so a wait on this ends at the first line of
    // that side, which may come while the clip is still playing.
    bool heard(const QString &speaker) const {
        return std::any_of(model->lines().cbegin(), model->lines().cend(),
                           [&](const TranscriptLine &l) { return l.speaker == speaker; });
    }
};

} // namespace

TEST_F(ListeningLive, SpeechOnBothSidesBecomesTheirLinesOfTheSavedSession) {
    realAudio = true;
    settings().setMicDeviceUID("fakemic");
    settings().setSummarizeOnStop(false);
    AssistantModel &m = makeListeningModel();
    m.startListening();
    // The system side starts first and the microphone only after it has answered. Waiting for the
    // microphone's log entry is therefore enough, and the next check can look for the other entry
    // without a wait of its own.
    ASSERT_TRUE(waitFor([&] { return log().contains("mic started"); }, 15000)) << m.status().toStdString();
    EXPECT_TRUE(log().contains("system audio started"));
    EXPECT_EQ(m.status(), "");
    const QUuid id = AssistantModelPeer::session(m)->id;

    SpeechFile speech;
    {
        // The same clip goes to one side at a time. Waiting for finished() before the block ends
        // keeps the two from overlapping, so a line of "Them" can't come from the clip meant for
        // the microphone.
        Playback them(speech.path(), "spk");
        ASSERT_TRUE(waitFor([&] { return heard("Them"); }, 30000)) << "the other side was not heard";
        ASSERT_TRUE(waitFor([&] { return them.finished(); }, 30000));
    }
    {
        Playback you(speech.path(), "micfeed");
        ASSERT_TRUE(waitFor([&] { return heard("You"); }, 30000)) << "the microphone was not heard";
        ASSERT_TRUE(waitFor([&] { return you.finished(); }, 30000));
    }
    // Stopping ends the capture, but the final record is written when the grace runs out, so the
    // file is read only after passGrace().
    m.stopListening();
    passGrace();
    const auto session = saved(id);
    ASSERT_TRUE(session);
    QStringList speakers;
    for (const TranscriptLine &l : session->lines)
        speakers << l.speaker;
    EXPECT_TRUE(speakers.contains("Them")) << speakers.join(' ').toStdString();
    EXPECT_TRUE(speakers.contains("You")) << speakers.join(' ').toStdString();
    EXPECT_EQ(session->lines, m.lines());
}

TEST_F(ListeningLive, AMeetingStartsItsOwnSessionOncePerOccurrence) {
    FakeNotificationServer server;
    Notifier notifier{clock};
    CalendarFiles files{paths};
    RecordingUrlOpener urls;
    const QDateTime now = clock.now();
    // Times are relative to the test's clock: "No id" began 100 s ago and ends in 20 s, while
    // "Standup" begins in 200 s and repeats daily, three times in all.
    home.writeFile(
        "data/Pevrix/calendars/work.ics",
        icsCalendar({icsEvent("daily@x", now.addSecs(200), now.addSecs(1800), "Standup",
                              {"RRULE:FREQ=DAILY;COUNT=3", "ATTENDEE;CN=Ann Lee:mailto:ann@example.com"}),
                     icsEvent("", now.addSecs(-100), now.addSecs(20), "No id")}));
    CalendarService service(files, notifier, clock, urls, prefs);
    const auto refreshed = [&] {
        // The spy is connected before refresh() is called, so a signal sent during the call is
        // counted too.
        QSignalSpy listed(&service, &CalendarService::upcomingChanged);
        service.refresh();
        return waitFor([&] { return listed.count() > 0; }, 10000);
    };
    ASSERT_TRUE(refreshed());
    ASSERT_EQ(service.upcoming().size(), 3) << "two days of occurrences and the event without an id";
    settings().setAutoStartMeetings(true);
    settings().setSummarizeOnStop(false);
    calendar = &service;
    AssistantModel &m = makeListeningModel();
    int shown = 0;
    m.onShowPanel = [&] { ++shown; };

    // The meeting without an id began first.
    m.checkMeetingAutoStart();
    ASSERT_TRUE(m.isListening());
    EXPECT_EQ(m.status(), "Started listening for “No id”.");
    EXPECT_EQ(shown, 1);
    m.checkMeetingAutoStart(); // while listening: nothing
    m.stopListening();
    ASSERT_TRUE(refreshed()); // its id is new now; it is the same meeting all the same
    // The clock hasn't moved, so "No id" is still running and "Standup" is still 200 s away.
    // Neither may start: the first has had its session, the second is too far ahead.
    m.checkMeetingAutoStart();
    EXPECT_FALSE(m.isListening());
    clock.advance(180000); // it is over; the next one begins in 20 s
    ASSERT_TRUE(refreshed());

    m.checkMeetingAutoStart();
    ASSERT_TRUE(m.isListening());
    EXPECT_EQ(m.status(), "Started listening for “Standup”.");
    EXPECT_EQ(AssistantModelPeer::session(m)->title, "Standup");
    // The name comes from the attendee's CN parameter, not from the mail address.
    EXPECT_EQ(AssistantModelPeer::session(m)->attendees, QStringList({"Ann Lee"}));
    m.stopListening();
    ASSERT_TRUE(refreshed());
    m.checkMeetingAutoStart();
    EXPECT_FALSE(m.isListening()) << "each meeting starts once";

    // The next day's occurrence is a meeting of its own.
    clock.advance(24 * 3600 * 1000);
    // The clock now stands 86580 s after the start of the test and the second "Standup" begins at
    // 86600 s, so it is 20 s away, just as the first one was.
    ASSERT_TRUE(refreshed());
    m.checkMeetingAutoStart();
    EXPECT_TRUE(m.isListening());
    // The panel is shown once for each automatic start: "No id" and two days of "Standup". The
    // checks that started nothing added nothing.
    EXPECT_EQ(shown, 3);
}
