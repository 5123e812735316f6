#include "platform/SingleInstance.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/FileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <sys/stat.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {
// Speaks to the running instance the way a later process does, without blocking the event loop.
QByteArray handOver(const QString &path, const QByteArray &bytes) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!waitFor([&] { return socket.state() == QLocalSocket::ConnectedState; })) return "no connection";
    socket.write(bytes);
    QByteArray answer;
    waitFor([&] {
        answer += socket.readAll();
        return answer.endsWith('\n') || socket.state() == QLocalSocket::UnconnectedState;
    });
    return answer;
}
} // namespace

TEST_F(TempHomeTest, TheFirstInstanceListensPrivatelyAndTakesMessages) {
    SingleInstance first(home.paths());
    QList<QByteArray> received;
    first.onMessage = [&](const QByteArray &m) { received.append(m); };
    ASSERT_EQ(first.start("ignored"), SingleInstance::Role::Primary);
    EXPECT_TRUE(first.socketPath().startsWith(home.runtimeDir() + "/"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u) << "reachable by our user only";

    EXPECT_EQ(handOver(first.socketPath(), "pevrix://auth?code=1&state=2\n"), "ok\n");
    EXPECT_EQ(handOver(first.socketPath(), "\n"), "ok\n"); // a start without a link
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received, QList<QByteArray>{"pevrix://auth?code=1&state=2"});

    // Too long for a link: the connection is dropped and nothing arrives.
    EXPECT_EQ(handOver(first.socketPath(), QByteArray(SingleInstance::kMaxMessage + 10, 'a')), "");
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1);
}

TEST_F(TempHomeTest, ASocketLeftByADeadInstanceIsReplaced) {
    // A plain file where the socket was, as a crash could leave behind.
    SingleInstance probe(home.paths());
    home.writeFile(probe.socketPath(), "stale");
    EXPECT_EQ(probe.start({}), SingleInstance::Role::Primary);
}

TEST_F(TempHomeTest, AnOpenRuntimeFolderOrAMultiLineMessageIsRefused) {
    SingleInstance instance(home.paths());
    EXPECT_EQ(instance.start("pevrix://a\npevrix://b"), SingleInstance::Role::Failed);
    QFile::setPermissions(home.runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    EXPECT_EQ(instance.start({}), SingleInstance::Role::Failed);
}

// The profile's lock, not the socket, says whether Pevrix runs there.
TEST_F(TempHomeTest, AHeldProfileThatDoesNotAnswerIsBusy) {
    SingleInstance names(home.paths());
    FileLock running;
    ASSERT_TRUE(running.tryLock(names.lockPath(), true));
    SingleInstance later(home.paths());
    EXPECT_EQ(later.start("pevrix://x", 300), SingleInstance::Role::Busy) << "no socket at all";
    running.unlock();
    EXPECT_EQ(later.start({}, 300), SingleInstance::Role::Primary) << "a lock left by a crash is gone";
    SingleInstance third(home.paths());
    EXPECT_EQ(third.start({}, 300), SingleInstance::Role::Busy) << "the event loop isn't running to answer";
}

TEST_F(TempHomeTest, AConnectionThatSendsNoLineIsClosed) {
    SingleInstance first(home.paths());
    ASSERT_EQ(first.start({}, 300), SingleInstance::Role::Primary);
    QLocalSocket silent;
    silent.connectToServer(first.socketPath());
    ASSERT_TRUE(waitFor([&] { return silent.state() == QLocalSocket::ConnectedState; }));
    EXPECT_TRUE(waitFor([&] { return silent.state() == QLocalSocket::UnconnectedState; }, 10000))
        << "still connected";
}

// The lock and the socket are in the runtime folder of the profile it is given, whatever the
// environment says: each profile has its own one instance.
TEST_F(TempHomeTest, TheInstanceLivesInTheRuntimeFolderItIsGiven) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const Paths other = Paths::under(elsewhere.path());
    SingleInstance first(other);
    ASSERT_EQ(first.start({}, 300), SingleInstance::Role::Primary);
    EXPECT_EQ(first.lockPath(), other.runtimeDir() + "/app.pevrix.overlay.running");
    EXPECT_EQ(first.socketPath(), other.runtimeDir() + "/app.pevrix.overlay.socket");
    EXPECT_TRUE(QFileInfo::exists(first.socketPath()));
    EXPECT_TRUE(QDir(home.runtimeDir()).isEmpty()) << "nothing in the environment's runtime folder";

    SingleInstance second(other);
    EXPECT_EQ(second.start({}, 300), SingleInstance::Role::Busy) << "the given profile is held";
    SingleInstance own(home.paths());
    EXPECT_EQ(own.start({}, 300), SingleInstance::Role::Primary) << "the environment's profile is free";
}

// A start with another runtime folder (from ssh, su or cron) shares the profile's own folders: it
// hands its message to the running instance through the socket named there, or stops.
TEST_F(TempHomeTest, AStartWithAnotherRuntimeFolderHandsOverOrStops) {
    SingleInstance first(home.paths());
    QList<QByteArray> received;
    first.onMessage = [&](const QByteArray &m) { received.append(m); };
    ASSERT_EQ(first.start({}), SingleInstance::Role::Primary);
    for (const QString &lock : first.profileLockPaths())
        EXPECT_FALSE(lock.startsWith(home.runtimeDir())) << lock.toStdString();

    QTemporaryDir otherRuntime;
    ASSERT_TRUE(otherRuntime.isValid());
    const QByteArray own = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", otherRuntime.path().toUtf8());
    const Paths elsewhere = Paths::fromEnvironment();
    qputenv("XDG_RUNTIME_DIR", own);
    ASSERT_EQ(elsewhere.runtimeDir(), otherRuntime.path());
    ASSERT_EQ(elsewhere.appFolderPath(), home.paths().appFolderPath());

    // The running one answers: the later start hands over. The hand-over waits for an answer that
    // only this event loop gives, so it runs on a thread of its own.
    std::atomic<int> role = -1;
    QThread *later = QThread::create([&] {
        SingleInstance second(elsewhere);
        role = int(second.start("pevrix://x"));
    });
    later->start();
    ASSERT_TRUE(waitFor([&] { return role != -1; }, 20000));
    later->wait();
    delete later;
    EXPECT_EQ(role, int(SingleInstance::Role::Forwarded));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], "pevrix://x");

    // It does not answer (its event loop is busy): the later start stops rather than run beside it.
    SingleInstance second(elsewhere);
    EXPECT_EQ(second.start({}, 300), SingleInstance::Role::Elsewhere);
    FileLock runtime;
    EXPECT_TRUE(runtime.tryLock(second.lockPath())) << "its runtime lock is let go";
    EXPECT_FALSE(QFileInfo::exists(second.socketPath())) << "nothing listens there";
}
