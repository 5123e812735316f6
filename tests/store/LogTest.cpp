#include "store/Log.h"

#include "ProfileLog.h"
#include "TempHome.h"
#include "WaitFor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pevrix;
using pevrix::test::TempHomeTest;

class LogTest : public TempHomeTest {
protected:
    test::ProfileLog profileLog{home.paths()};
    QString logFile() const { return home.stateHome() + "/Pevrix/Pevrix.log"; }
    QStringList lines() const {
        Log::flush();
        QFile f(logFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith('\n'));
        QStringList l = text.split('\n');
        l.removeLast();
        return l;
    }
};

TEST_F(LogTest, FirstWriteCreatesFolderAndFile) {
    Log::write("mic started");
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 1);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ mic started$)").match(l[0]).hasMatch())
        << l[0].toStdString();
}

TEST_F(LogTest, AppendsInOrderAndKeepsEarlierContent) {
    home.writeFile("state/Pevrix/Pevrix.log", "earlier\n");
    Log::write("one");
    Log::write("");
    Log::write(QString::fromUtf8("naïve — 日本"));
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[0], "earlier");
    EXPECT_TRUE(l[1].endsWith("Z one"));
    EXPECT_EQ(l[2].size(), 21); // time stamp, space, nothing
    EXPECT_TRUE(l[3].endsWith(QString::fromUtf8("Z naïve — 日本")));
}

TEST_F(LogTest, ControlCharactersStayOnOneLine) {
    EXPECT_EQ(Log::formatLine(QDateTime(QDate(2026, 1, 31), QTime(14, 5, 9, 700), Qt::UTC),
                              "transcribe failed: bad\nrequest\r\t\x01"),
              "2026-01-31T14:05:09Z transcribe failed: bad\\nrequest\\r\\t\\u0001");
    Log::write("a\nb");
    EXPECT_EQ(lines().size(), 1);
}

TEST_F(LogTest, ManyThreadsGiveWholeLines) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                Log::write(QString("thread %1 line %2 %3").arg(t).arg(i).arg(QString(50, 'x')));
        });
    for (auto &th : threads)
        th.join();
    const QStringList l = lines();
    ASSERT_EQ(l.size(), 800);
    const QRegularExpression whole(R"(^\S+Z thread \d line \d+ x{50}$)");
    for (const QString &line : l)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST_F(LogTest, UnwritableFolderDropsLinesSilently) {
    home.writeFile("state/Pevrix", "a file where the folder should be");
    Log::write("lost");
    Log::flush();
    EXPECT_FALSE(QFile::exists(logFile()));
}

// A program that ends with lines still queued: every one reaches the file before it exits.
TEST_F(LogTest, LinesQueuedAtExitAllReachTheFile) {
    // The writer first waits on a pipe nobody reads, so the lines are certainly still queued when
    // the program returns from main.
    const QString blocked = home.root() + "/blocked";
    QDir().mkpath(blocked + "/Pevrix");
    const QByteArray pipe = QFile::encodeName(blocked + "/Pevrix/Pevrix.log");
    ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
    constexpr int kLines = 2000;
    QProcess program;
    program.start(PEVRIX_LOG_EXIT_WRITER, {blocked, home.stateHome(), QString::number(kLines)});
    ASSERT_TRUE(program.waitForStarted());
    QByteArray out;
    test::waitFor(
        [&] {
            out += program.readAllStandardOutput();
            return out.contains("exiting") || program.state() == QProcess::NotRunning;
        },
        30000);
    ASSERT_EQ(out, "queued\nexiting\n");
    EXPECT_EQ(program.state(), QProcess::Running); // held at exit by the lines it owes

    // A reader on the pipe lets the first line through; the rest must follow before the exit.
    const int reader = ::open(pipe.constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(program.waitForFinished(30000));
    ::close(reader);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QStringList l = lines();
    ASSERT_EQ(l.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(l[i].endsWith(QStringLiteral("Z line %1").arg(i))) << l[i].toStdString();
}

// Each line goes to the file set when it was written, whatever the environment says; with none
// set, lines are dropped rather than written into a profile nobody gave the log.
TEST_F(LogTest, LinesGoToTheFileSetWhenTheyWereWritten) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const Paths other = Paths::under(elsewhere.path());
    Log::write("here");
    Log::setFile(other.logFile());
    Log::write("there");
    Log::setFile(QString());
    Log::write("nowhere");
    Log::setFile(home.paths().logFile());
    EXPECT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().value(0).endsWith("Z here"));
    QFile there(other.logFile());
    ASSERT_TRUE(there.open(QIODevice::ReadOnly));
    const QByteArray text = there.readAll();
    EXPECT_TRUE(text.endsWith("Z there\n")) << text.constData();
    EXPECT_EQ(text.count('\n'), 1);
}
