// The user hears once of each file of theirs the program could not read, over a real session bus.
#include "shell/DamagedFileNotices.h"

#include "FakeClock.h"

#include "FakeNotificationServer.h"
#include "ProfileLog.h"
#include "WaitFor.h"
#include "shell/AppServices.h"
#include "shell/UnsavedAtQuit.h"
#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <memory>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class DamagedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(paths.appFolderPath()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(paths.preferencesFile()).path()));
    }
    static void write(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void damageEveryFile() {
        write(paths.preferencesFile(), R"({"onboarded":true,"activeMode":"A1")");
        write(paths.appFolderPath() + "/modes.json", R"([{"id":"A1","name":"Mine","icon":"doc.text")");
        write(paths.appFolderPath() + "/session.json", R"({"expires_at":"2999-01-01T00:00:00.000Z","em)");
        ASSERT_TRUE(QDir().mkpath(paths.appFolderPath() + "/sessions"));
        write(paths.appFolderPath() + "/sessions/" + sessionId + ".json", "not a session");
        bool stored = false;
        secrets.write("token", "tok", &context, [&](bool ok) { stored = ok; });
        ASSERT_TRUE(waitFor([&] { return stored; }));
    }
    // The services as the program builds them, the notices among them.
    void start() {
        services.reset();
        services = std::make_unique<AppServices>(paths, secrets, opener);
        ASSERT_TRUE(waitFor([&] { return !services->account.loadingSession(); }));
    }
    QByteArray log() const {
        Log::flush();
        QFile f(paths.logFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QStringList bodies(const FakeNotificationServer &server) {
        QStringList out;
        for (const auto &n : server.notifications())
            out << n.body;
        return out;
    }

    QTemporaryDir root;
    const Paths paths = Paths::under(root.path());
    ProfileLog profileLog{paths};
    const QString sessionId = QStringLiteral("5B1D0C53-0E52-4C1B-9B4E-3F7A2C1D9E10");
    QObject context;
    MemorySecretStore secrets;
    RecordingUrlOpener opener;
    std::unique_ptr<AppServices> services;
};

} // namespace

TEST(DamagedFileTexts, NameWhatWasLostAndWhereTheFileIs) {
    EXPECT_EQ(DamagedFileNotices::sessionsText(1, "/d/s"),
              "1 session could not be read; it was kept in /d/s.");
    EXPECT_EQ(DamagedFileNotices::sessionsText(3, "/d/s"),
              "3 sessions could not be read; they were kept in /d/s.");
    EXPECT_EQ(DamagedFileNotices::preferencesText("/c", true),
              "Your settings could not be read, so Pevrix starts afresh; the old file was kept in /c.");
    EXPECT_EQ(DamagedFileNotices::modesText("/d"),
              "Your modes could not be read, so General is in use; modes.json was kept in /d.");
    EXPECT_TRUE(DamagedFileNotices::signInText("/d", true).contains("still signed in"));
    EXPECT_TRUE(DamagedFileNotices::signInText("/d", false).contains("so you were signed out"));
}

// A start over damaged preferences, modes, sign-in details and a saved session: one notice each,
// naming the folder each file was kept in, and the log says so. The next start tells only what is
// still damaged in place (the modes), the others having been moved aside.
TEST_F(DamagedFilesTest, EachDamagedFileIsToldOnce) {
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered());
    damageEveryFile();
    start();
    const QString config = QDir::toNativeSeparators(QFileInfo(paths.preferencesFile()).path());
    const QString data = QDir::toNativeSeparators(paths.appFolderPath());
    const QString sessions = QDir::toNativeSeparators(paths.appFolderPath() + "/sessions");
    QStringList expected{DamagedFileNotices::preferencesText(config, true),
                         DamagedFileNotices::modesText(data), DamagedFileNotices::signInText(data, true),
                         DamagedFileNotices::sessionsText(1, sessions)};
    ASSERT_TRUE(
        waitFor([&] { return bodies(server).size() >= 4; }, [&] { return bodies(server).join(" | "); }));
    QStringList told = bodies(server);
    told.sort();
    expected.sort();
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(services->account.isSignedIn());
    EXPECT_EQ(services->modes.activeID(), "general");
    EXPECT_EQ(QDir(QFileInfo(paths.preferencesFile()).path()).entryList({"preferences.json.bad-*"}).size(),
              1);
    EXPECT_EQ(QDir(sessions).entryList({sessionId + ".json.bad-*"}).size(), 1);
    const QByteArray logged = log();
    EXPECT_TRUE(logged.contains("preferences could not be read")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("modes.json could not be read")) << logged.toStdString();
    EXPECT_TRUE(logged.contains("session file unreadable")) << logged.toStdString();

    start();
    ASSERT_TRUE(
        waitFor([&] { return bodies(server).size() >= 5; }, [&] { return bodies(server).join(" | "); }));
    // A bounded look for a notice too many; it can only miss one, never fail a sound run.
    waitFor([&] { return bodies(server).size() > 5; }, 500);
    EXPECT_EQ(bodies(server).mid(4), QStringList{DamagedFileNotices::modesText(data)});
    EXPECT_TRUE(services->account.isSignedIn());
}

// No notification service on the bus: nothing is shown, and the log keeps what would have been.
TEST_F(DamagedFilesTest, WithoutANotificationServiceTheLogKeepsTheNotice) {
    write(paths.appFolderPath() + "/modes.json", "[");
    start();
    const QString text = DamagedFileNotices::modesText(QDir::toNativeSeparators(paths.appFolderPath()));
    EXPECT_TRUE(waitFor([&] { return log().contains(text.toUtf8()); })) << log().toStdString();
    EXPECT_TRUE(log().contains("no notification service")) << log().toStdString();
}

// Sessions the disk still refused at quit: one notice, shown at once although no event loop runs
// any more (the call is made from a thread of its own here, so the fake server can answer), and the
// log names each session.
TEST(UnsavedAtQuit, TheUserHearsOfSessionsTheDiskStillRefused) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ProfileLog profileLog{Paths::under(root.path())};
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered());
    FakeClock clock(QDateTime::currentDateTime());
    Notifier notifier(clock);
    MeetingSession one;
    one.id = QUuid::createUuid();
    one.title = QStringLiteral("Budget review");
    MeetingSession two = one;
    two.id = QUuid::createUuid();
    EXPECT_EQ(UnsavedAtQuit::text({one}), "\u201cBudget review\u201d couldn't be saved before Pevrix quit.");
    EXPECT_EQ(UnsavedAtQuit::text({one, two}), "2 sessions couldn't be saved before Pevrix quit.");

    UnsavedAtQuit::tell(notifier, {}); // all saved: nothing to tell
    auto told = QtConcurrent::run([&] { UnsavedAtQuit::tell(notifier, {one}); });
    ASSERT_TRUE(waitFor([&] { return told.isFinished(); }));
    ASSERT_EQ(server.notifications().size(), 1);
    EXPECT_EQ(server.notifications().first().body, UnsavedAtQuit::text({one}));
    Log::flush();
    QFile log(Paths::under(root.path()).logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("not saved at quit: " + one.id.toString(QUuid::WithoutBraces).toUtf8()))
        << logged.toStdString();
    EXPECT_FALSE(logged.contains("no notification")) << logged.toStdString();
}
