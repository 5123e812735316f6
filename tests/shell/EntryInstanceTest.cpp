// A later start of the real program against a running Pevrix that does not answer: it says so and
// exits 1, with a link or without, so a profile never has two instances writing over each other.
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"
#include "shell/Entry.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <utility>

using namespace pevrix;
using namespace pevrix::test;

TEST_F(TempHomeTest, ALaterStartNeverRunsBesideAnInstanceThatDoesNotAnswer) {
    // This test is the running instance: it holds the profile and its socket.
    const SingleInstance names(home.paths(), Entry::instanceName(home.paths().configHome()));
    FileLock profile;
    ASSERT_TRUE(profile.tryLock(names.lockPath(), true));
    QLocalServer server;
    server.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(server.listen(names.socketPath()));

    enum class Primary { Stopped, AcceptsNeverReads, ReadsNeverAcknowledges };
    Primary primary = Primary::Stopped;
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&] {
        while (QLocalSocket *socket = server.nextPendingConnection())
            if (primary == Primary::ReadsNeverAcknowledges)
                QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    });

    const std::pair<Primary, const char *> primaries[] = {
        {Primary::Stopped, "stopped"},
        {Primary::AcceptsNeverReads, "accepting but never reading"},
        {Primary::ReadsNeverAcknowledges, "reading but never acknowledging"}};
    for (const auto &[p, what] : primaries)
        for (const bool link : {false, true}) {
            SCOPED_TRACE(testing::Message() << "the running one " << what << (link ? ", with a link" : ""));
            primary = p;
            QProcess later;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            later.setProcessEnvironment(env);
            later.start(PEVRIX_PROGRAM, link ? QStringList{"pevrix://auth?code=1&state=2"} : QStringList());
            ASSERT_TRUE(later.waitForStarted());
            // A stopped instance: nothing here runs the event loop while the later start waits.
            const bool ended = p == Primary::Stopped
                                   ? later.waitForFinished(30000)
                                   : waitFor([&] { return later.state() == QProcess::NotRunning; }, 30000);
            if (!ended) {
                later.kill();
                later.waitForFinished();
            }
            EXPECT_TRUE(ended) << "a second instance ran on the profile";
            EXPECT_EQ(later.exitCode(), 1);
            EXPECT_TRUE(later.readAllStandardError().contains("already running on this profile"));
        }
}

// A later start with another runtime folder (as from ssh, su or cron) meets the running one in the
// profile's own folders and stops, saying why, rather than run beside it.
TEST_F(TempHomeTest, ALaterStartFromAnotherRuntimeFolderNeverRunsBeside) {
    const SingleInstance names(home.paths(), Entry::instanceName(home.paths().configHome()));
    FileLock profile;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(names.profileLockPaths().first()).path()));
    ASSERT_TRUE(profile.tryLock(names.profileLockPaths().first(), true));
    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    QProcess later;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", otherRuntime.path());
    later.setProcessEnvironment(env);
    later.start(PEVRIX_PROGRAM, QStringList());
    ASSERT_TRUE(later.waitForStarted());
    const bool ended = later.waitForFinished(30000);
    if (!ended) {
        later.kill();
        later.waitForFinished();
    }
    EXPECT_TRUE(ended) << "a second instance ran on the profile";
    EXPECT_EQ(later.exitCode(), 1);
    EXPECT_TRUE(later.readAllStandardError().contains("already running on this profile from another login"));
}
