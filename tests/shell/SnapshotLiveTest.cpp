// `pevrix --snapshot DIR`, the real program on the test environment's D-Bus: every picture at its
// size with content, nothing of the user's profile read into them or changed, no notification,
// and failures that say which file and set the exit status.
#include "../platform/IcsFixture.h"
#include "FakeNotificationServer.h"
#include "RenderHarness.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "shell/SnapshotDemo.h"
#include "store/MeetingSession.h"
#include "viewkit/Snapshot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <csignal>
#include <map>

using namespace pevrix;
using namespace pevrix::test;

namespace {

struct Outcome {
    int status = -1;
    QString errors;
};

// The program with no display and no platform chosen, as `make snapshots` runs it.
Outcome snapshot(const QString &folder) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    process.setProcessEnvironment(env);
    process.start(PEVRIX_PROGRAM, {"--snapshot", folder});
    // The event loop runs meanwhile, so the fake notification server hears any call.
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
    Outcome run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::map<QString, QByteArray> contents(const QString &root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files[path] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<folder>");
    }
    return files;
}

QStringList pictures(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList expectedFiles() {
    QStringList names{"0-signin",     "1-idle",       "2-listening", "3-chat",
                      "4-transcript", "4b-long-chat", "5-history",   "6-notes"};
    for (const char *page : {"about", "shortcuts", "modes", "calendar", "ai", "general"})
        names << QStringLiteral("7-settings-") + page;
    for (int step = 0; step < 9; ++step)
        names << QStringLiteral("8-onboarding-%1").arg(step);
    for (QString &n : names)
        n += ".png";
    names.sort();
    return names;
}

QSize expectedSize(const QString &file) {
    if (file.startsWith("0-signin")) return {850, 705};
    if (file.startsWith("8-onboarding")) return {940, 600};
    if (file.startsWith("7-settings")) return {960, 700};
    return {621, -1};
}

// A user's profile the pictures must not show: a saved session, a meeting in an hour and
// preferences that differ from the defaults.
void fillProfile(const TempHome &home) {
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = "Secret board meeting";
    s.startedAt = nowInSeconds().addDays(-1);
    s.endedAt = s.startedAt.addSecs(600);
    s.summary = "private";
    home.writeFile("data/Pevrix/sessions/" + s.id.toString(QUuid::WithoutBraces).toUpper() + ".json",
                   QJsonDocument(s.toJson()).toJson());
    const QDateTime start = nowInSeconds().addSecs(3600);
    home.writeFile("data/Pevrix/calendars/work.ics",
                   icsCalendar({icsEvent("board", start, start.addSecs(1800), "Board meeting")}));
    home.writeFile("config/Pevrix/preferences.json",
                   R"({"opacity":0.5,"hideFromScreenShare":false,"onboarded":true})");
}

TEST(SnapshotProgram, DrawsEveryScreenFromDemoDataAloneAndLeavesTheProfileAlone) {
    TempHome home;
    fillProfile(home);
    FakeNotificationServer notifications;
    ASSERT_TRUE(notifications.registered());
    const auto before = contents(home.root());

    const QString folder = qEnvironmentVariable("PEVRIX_TEST_OUTPUT", QDir::tempPath()) + "/snapshots";
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    const Outcome run = snapshot(folder);
    ASSERT_EQ(run.status, 0) << run.errors.toStdString();

    ASSERT_EQ(pictures(folder), expectedFiles());
    QList<std::pair<QString, QImage>> sheet;
    std::map<QString, int> heights;
    for (const QString &name : expectedFiles()) {
        QImage image(QDir(folder).filePath(name));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        const QSize size = expectedSize(name);
        EXPECT_EQ(image.width(), size.width()) << name.toStdString();
        if (size.height() > 0) {
            EXPECT_EQ(image.height(), size.height()) << name.toStdString();
        } else {
            EXPECT_GT(image.height(), 10) << name.toStdString();
        }
        EXPECT_FALSE(inkBounds(image, Snapshot::Demo::backdrop()).isEmpty()) << name.toStdString();
        heights[name] = image.height();
        sheet.append({name.chopped(4), image});
    }
    EXPECT_GT(heights["4b-long-chat.png"], heights["3-chat.png"]);

    QStringList pages;
    for (const QString &line : run.errors.split('\n'))
        if (line.startsWith("page ")) pages << line;
    EXPECT_EQ(pages, (QStringList{"page about", "page shortcuts", "page modes", "page calendar", "page ai",
                                  "page general"}));

    EXPECT_TRUE(contents(home.root()) == before) << "the profile changed";
    EXPECT_TRUE(notifications.notifications().isEmpty());

    // One sheet of every picture beside them, for reviewers.
    EXPECT_TRUE(Snapshot::save(Snapshot::sheet(sheet, 4, Snapshot::Demo::backdrop()), folder + "-sheet.png"));
}

TEST(SnapshotProgram, ASecondRunReplacesEveryPicture) {
    TempHome home;
    QTemporaryDir folder;
    ASSERT_EQ(snapshot(folder.path()).status, 0);
    QImage stale(10, 10, QImage::Format_RGB32);
    stale.fill(Qt::red);
    ASSERT_TRUE(stale.save(folder.filePath("1-idle.png")));

    const Outcome again = snapshot(folder.path());
    ASSERT_EQ(again.status, 0) << again.errors.toStdString();
    EXPECT_EQ(pictures(folder.path()), expectedFiles());
    EXPECT_EQ(QImage(folder.filePath("1-idle.png")).width(), 621);
}

TEST(SnapshotProgram, FailuresNameTheirFileAndSetTheExitStatus) {
    TempHome home;
    QTemporaryDir scratch;

    // No folder: nothing rendered, nothing made.
    const QString missing = scratch.filePath("missing");
    Outcome run = snapshot(missing);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.contains("snapshot: " + missing + " is not a folder")) << run.errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A file in place of the folder is left as it was.
    const QString file = scratch.filePath("file.png");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a folder");
    }
    run = snapshot(file);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.errors.contains("is not a folder"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "not a folder");

    // One picture that can't be written: named on stderr, the other 22 still written. (Tests run
    // as root in CI, so an obstacle, not a file mode, makes the write fail.)
    const QString folder = scratch.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(folder + "/5-history.png"));
    run = snapshot(folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.contains("5-history.png")) << run.errors.toStdString();
    QStringList written = pictures(folder);
    written.removeAll("5-history.png");
    QStringList others = expectedFiles();
    others.removeAll("5-history.png");
    EXPECT_EQ(written, others);
    EXPECT_TRUE(QFileInfo(folder + "/5-history.png").isDir());
}

// Stopped with Ctrl+C or kill, a run takes its scratch profile with it; and the sound library
// keeps its files out of the user's runtime folder.
TEST(SnapshotProgram, AStoppedRunLeavesNothingBehind) {
    TempHome home;
    const auto entries = [](const QString &path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    };
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir temporary, folder;
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        // As on a desktop: the sound server is found through the runtime folder.
        for (const char *name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
            env.remove(name);
        env.insert("TMPDIR", temporary.path());
        process.setProcessEnvironment(env);
        process.start(PEVRIX_PROGRAM, {"--snapshot", folder.path()});
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(folder.filePath("1-idle.png")); }, 60000))
            << process.readAllStandardError().toStdString();
        ::kill(pid_t(process.processId()), signal);
        ASSERT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(entries(temporary.path()).join(", ").toStdString(), "") << "the scratch profile is gone";
        EXPECT_EQ(entries(home.runtimeDir()).join(", ").toStdString(), "");
    }
}

} // namespace
