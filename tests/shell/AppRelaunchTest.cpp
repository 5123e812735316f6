// The relaunch's waiter: it starts the program again only after the old process has ended, from a
// path with spaces and quotes, with --relaunched.
#include "shell/AppRelaunch.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace pevrix;
using namespace pevrix::test;

TEST(AppRelaunch, WaitsForTheOldProcessThenStartsTheProgram) {
    TempHome home;
    const QString folder = home.root() + "/Pevrix app's \"dir\"";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + "/pevrix";
    const QString marker = home.root() + "/started";
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker + "'\n").toUtf8());
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess old;
    old.start("sleep", {"60"});
    ASSERT_TRUE(old.waitForStarted());
    ASSERT_TRUE(AppRelaunch::startWaiter(program, old.processId()));
    EXPECT_FALSE(waitFor([&] { return QFile::exists(marker); }, 600)) << "not while the old one runs";
    old.kill();
    old.waitForFinished();
    // The script may still be writing when the file appears.
    const QByteArray expected = (program + "\n--relaunched\n").toUtf8();
    QByteArray written;
    EXPECT_TRUE(waitFor(
        [&] {
            QFile started(marker);
            written = started.open(QIODevice::ReadOnly) ? started.readAll() : QByteArray();
            return written == expected;
        },
        5000))
        << written.toStdString();
}

TEST(AppRelaunch, TheProgramIsTheCanonicalPathTakenAtStart) {
    AppRelaunch::rememberProgram();
    EXPECT_EQ(AppRelaunch::program(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}
