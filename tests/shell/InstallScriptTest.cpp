// scripts/install from this build into a temporary home: the install folder, the desktop entry
// pointing at it (quoted as the program's own entries are), the icons; an earlier install replaced
// whole; a folder holding other files refused untouched.
#include "TempHome.h"
#include "platform/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {

struct Result {
    // Stays -1 when the script times out or crashes, which matches neither the 0 nor the 1 the
    // tests expect.
    int exitCode = -1;
    QString output;
};

Result install(const QString &dir) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only BUILD is added; the rest of the environment is inherited, and the folder to install
    // into is the sole argument.
    env.insert("BUILD", PEVRIX_BUILD_DIR);
    p.setProcessEnvironment(env);
    // Error messages land in the same output, so the tests can search them and print them on
    // failure.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(PEVRIX_SOURCE_DIR);
    p.start(QStringLiteral(PEVRIX_SOURCE_DIR) + "/scripts/install", {dir});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

// A file that cannot be opened reads as empty text, so a missing file fails the contains() checks.
QString readText(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(InstallScript, InstallsTheFolderTheEntryAndTheIconsAndReplacesAnEarlierInstall) {
    TempHome home;
    // The space and the apostrophe make the script and the desktop entry prove their quoting.
    const QString dir = home.root() + "/opt/Pevrix's apps/Pevrix";
    Result r = install(dir);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    const QString program = dir + "/bin/pevrix";
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_TRUE(readText(dir + "/Info.json").contains("\"app.pevrix.overlay\""));

    const QString entry = readText(home.dataHome() + "/applications/app.pevrix.overlay.desktop");
    // The line breaks at both ends pin the whole Exec line, so nothing may stand before or after
    // it. The desktop replaces %u with the link being opened.
    EXPECT_TRUE(entry.contains("\nExec=" + LoginItem::execLine(program) + " %u\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("x-scheme-handler/pevrix")) << entry.toStdString();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // Both %1 take the size, so 16 gives 16x16. A missing or unreadable icon loads as a null
        // image of size 0x0 and fails the check.
        const QImage icon(home.dataHome() +
                          QString("/icons/hicolor/%1x%1/apps/app.pevrix.overlay.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }

    // Installed again: the folder is replaced whole, so a file of the earlier install is gone.
    home.writeFile(QString("opt/Pevrix's apps/Pevrix/bin/stale"), "old");
    r = install(dir);
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_FALSE(QFile::exists(dir + "/bin/stale"));
    EXPECT_TRUE(QFileInfo(program).isExecutable());
}

TEST(InstallScript, AFolderHoldingOtherFilesIsRefusedUntouched) {
    TempHome home;
    home.writeFile("Documents/notes.txt", "mine");
    const Result r = install(home.root() + "/Documents");
    // Exit code 1 shows that the script itself refused, since a crash or timeout would give -1.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.output.contains("holds other files; Pevrix needs a folder of its own"))
        << r.output.toStdString();
    // Comparing the full listing catches an added file as well as a removed one.
    EXPECT_EQ(QDir(home.root() + "/Documents").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"notes.txt"});
    // The refusal has to come before anything is written outside the folder, or the menu would
    // point at a program that was not installed.
    EXPECT_FALSE(QFile::exists(home.dataHome() + "/applications/app.pevrix.overlay.desktop"));
}
