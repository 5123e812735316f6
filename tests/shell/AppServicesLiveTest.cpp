// The program's services as the shell builds them, over folders of their own.
#include "shell/AppServices.h"

#include "../platform/IcsFixture.h"
#include "FakeNotificationServer.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

TEST(AppServices, EveryoneGetsTheOneServiceOverTheGivenFolders) {
    FakeNotificationServer server;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const Paths paths = Paths::under(root.path());
    const QString calendars = paths.appFolderPath() + "/calendars";
    ASSERT_TRUE(QDir().mkpath(calendars));
    // The event runs from 10 to 20 minutes after now, so it is still ahead when upcoming() is
    // asked at the end.
    const QDateTime now = nowInSeconds();
    QFile file(calendars + "/a.ics");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(icsCalendar({icsEvent("a", now.addSecs(600), now.addSecs(1200), "A")}));
    // Closing flushes QFile's buffer, so the whole event is on disk before the services look at
    // the folder.
    file.close();

    // Both outlive the services built in the block below; the settings hold the address of this
    // very opener.
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    {
        AppServices services(paths, secrets, opener);
        // Code that calls standard() and code that is handed services.prefs work on one store, so
        // neither can miss the other's changes.
        EXPECT_EQ(&PreferencesStore::standard(), &services.prefs);
        EXPECT_EQ(services.prefs.filePath(), paths.preferencesFile());
        EXPECT_EQ(services.calendar.calendarsFolder(), calendars);
        // The engine, the settings and the overlay get the same instances.
        EXPECT_EQ(services.model().calendar, &services.calendar);
        EXPECT_EQ(&services.model().sessions, &services.sessions);
        EXPECT_EQ(&services.settings().calendar, &services.calendar);
        EXPECT_EQ(&services.settings().areaPicker, &services.desktop().picker);
        EXPECT_EQ(&services.settings().opener, &opener);
        EXPECT_EQ(services.updater, nullptr);
        // The calendar reads the given folders, not the environment's.
        EXPECT_TRUE(services.calendar.isConnected());
        // The events may arrive after the constructor has returned, hence the wait; the count of
        // one matches the single event in a.ics.
        EXPECT_TRUE(waitFor([&] { return services.calendar.upcoming().size() == 1; }));
    }
}
