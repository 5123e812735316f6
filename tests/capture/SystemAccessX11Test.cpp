// The access checks on the test desktop: an X11 session, a sound server with inputs, a calendar file.
#include "capture/SystemAccess.h"

#include "../platform/IcsFixture.h"
#include "FakeClock.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "capture/CalendarService.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"

#include <gtest/gtest.h>

namespace pevrix {
namespace {

TEST(SystemAccessX11, EverythingIsAllowedOnTheTestDesktop) {
    // Comes before the services, since the paths they read from the environment must lead into
    // this home, where the calendar file is written.
    test::TempHome home;
    // One instant serves both the event and the fake clock, so the event starts exactly an hour
    // after the clock's time and lasts 30 minutes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    home.writeFile("data/Pevrix/calendars/work.ics",
                   test::icsCalendar({test::icsEvent("a", now.addSecs(3600), now.addSecs(5400), "Standup")}));
    test::FakeClock clock{now};
    Notifier notifier{clock};
    CalendarFiles files{Paths::fromEnvironment()};
    RecordingUrlOpener opener;
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    CalendarService calendar{files, notifier, clock, opener, prefs};
    SystemAccess access(calendar);
    access.probe();
    // Before the first answer probing() alone could be false simply because nothing has run, so
    // probed() is required too.
    ASSERT_TRUE(test::waitFor([&] { return access.probed() && !access.probing(); }, 30000));
    EXPECT_TRUE(access.screen());
    EXPECT_TRUE(access.microphone());
    EXPECT_FALSE(access.inputs().isEmpty());
    ASSERT_TRUE(access.defaultInput());
    EXPECT_TRUE(access.calendar());
}

} // namespace
} // namespace pevrix
