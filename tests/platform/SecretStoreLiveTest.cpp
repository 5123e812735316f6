// The Secret Service of the test environment, through the program's own store. A scenario that
// needs a bus of its own runs in a child process of this program, started with that bus: GLib
// keeps the first session bus of a process, and libsecret its service, for good.
#include "WaitFor.h"
#include "platform/Paths.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

using namespace pevrix;
using pevrix::test::waitFor;

namespace {

const char *const kChild = "PEVRIX_SECRET_STORE_CHILD";

bool inChild() {
    return qEnvironmentVariableIsSet(kChild);
}

// Runs the current test again in a child process of this program with `env` added; the child's
// failures are this test's.
void runInChild(const QMap<QString, QString> &env) {
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChild, "1");
    environment.remove("GTEST_OUTPUT");
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(waitFor([&] { return child.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// A session bus of our own. `secretsExec`, when given, is what the bus starts for a call to the
// Secret Service; otherwise only a process that claims the name itself provides it.
class PrivateBus {
public:
    explicit PrivateBus(const QString &secretsExec = {}) {
        QDir().mkpath(m_dir.path() + "/services");
        if (!secretsExec.isEmpty()) {
            QFile service(m_dir.path() + "/services/org.freedesktop.secrets.service");
            EXPECT_TRUE(service.open(QIODevice::WriteOnly));
            service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" + secretsExec.toUtf8() +
                          "\n");
        }
        QFile config(m_dir.path() + "/bus.conf");
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(("<busconfig><type>session</type><listen>unix:dir=" + m_dir.path() +
                      "</listen><servicedir>" + m_dir.path() +
                      "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .toUtf8());
        config.close();
        m_daemon.start("dbus-daemon",
                       {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
        EXPECT_TRUE(m_daemon.waitForReadyRead(10000));
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    ~PrivateBus() {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    QString address() const { return m_address; }
    qint64 pid() const { return m_daemon.processId(); }
    QString folder() const { return m_dir.path(); }

    bool owned(const QString &name) const {
        QProcess ask;
        ask.start("dbus-send",
                  {"--bus=" + m_address, "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
        ask.waitForFinished(5000);
        return ask.readAllStandardOutput().contains("boolean true");
    }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// The profile the stores below keep their items for; only its name matters, nothing is written there.
Paths someProfile() {
    return Paths::under(QDir::tempPath() + QStringLiteral("/pevrix-secret-store-live"));
}

struct Calls {
    explicit Calls(SecretStore &s)
        : store(s) {}
    SecretStore &store;
    QObject context;

    SecretStore::Lookup read(const QString &account) {
        std::optional<SecretStore::Lookup> out;
        store.read(account, &context, [&](const SecretStore::Lookup &l) { out = l; });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
        return out.value_or(SecretStore::Lookup{});
    }
    bool write(const QString &account, const QByteArray &secret) {
        std::optional<bool> out;
        store.write(account, secret, &context, [&](bool ok) { out = ok; });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
        return out.value_or(false);
    }
    bool remove(const QString &account) {
        std::optional<bool> out;
        store.remove(account, &context, [&](bool ok) { out = ok; });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }, 20000));
        return out.value_or(false);
    }
};

} // namespace

TEST(SecretStore, KeepsReturnsAndForgetsASecret) {
    auto store = makeSystemSecretStore(someProfile());
    Calls calls{*store};
    EXPECT_TRUE(
        waitFor([&] { return store->availability() == SecretStore::Availability::Available; }, 10000));

    const auto missing = calls.read("live-test");
    EXPECT_TRUE(missing.answered);
    EXPECT_FALSE(missing.secret);

    ASSERT_TRUE(calls.write("live-test", "s3cret"));
    ASSERT_TRUE(calls.write("live-test", "s3cret-2")); // replaces, never duplicates
    EXPECT_EQ(calls.read("live-test").secret, "s3cret-2");

    // The item is where other keyring tools see it.
    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "account", "live-test"});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_EQ(lookup.readAllStandardOutput(), "s3cret-2");

    EXPECT_TRUE(calls.remove("live-test"));
    EXPECT_FALSE(calls.read("live-test").secret);
}

// No bus at all, or a bus on which nothing provides the Secret Service: the store gives up at
// once, long before any call's time-out.
TEST(SecretStore, NoSecretServiceMeansUnavailableWithoutWaiting) {
    if (!inChild()) {
        runInChild({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pevrix-bus"}});
        PrivateBus empty;
        runInChild({{"DBUS_SESSION_BUS_ADDRESS", empty.address()}});
        return;
    }
    auto store = makeSystemSecretStore(someProfile(), std::chrono::seconds(60), std::chrono::seconds(60));
    EXPECT_EQ(store->availability(), SecretStore::Availability::Unknown) << "the probe does not block";
    Calls calls{*store};
    EXPECT_TRUE(
        waitFor([&] { return store->availability() == SecretStore::Availability::Unavailable; }, 10000));
    EXPECT_FALSE(calls.write("live-test", "x"));
    EXPECT_FALSE(calls.read("live-test").answered);
}

// A service that is started on demand but never answers: each call fails at its own time-out,
// and the store is asked again by the next one.
TEST(SecretStore, ASilentServiceFailsEachCallAtItsTimeOut) {
    if (!inChild()) {
        PrivateBus silent("/bin/sleep 20");
        runInChild({{"DBUS_SESSION_BUS_ADDRESS", silent.address()}});
        return;
    }
    const auto timeout = std::chrono::milliseconds(300);
    auto store = makeSystemSecretStore(someProfile(), timeout, timeout);
    Calls calls{*store};
    for (int call = 0; call < 2; ++call) {
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(calls.write("live-test", "x")) << call;
        // Qt's coarse timers may fire up to 5 % early.
        EXPECT_GE(waited.elapsed(), timeout.count() * 9 / 10) << call;
        EXPECT_NE(store->availability(), SecretStore::Availability::Unavailable) << call;
    }
}

// A bus that is slow to take the program's connection (a busy login): the first probe and then
// the first call give up while the connection is still being made, and neither takes the calls
// after it down with it: each waits for its own time-out. The bus answers again once both gave up.
TEST(SecretStore, CallsGivingUpOnASlowBusLeaveTheOthersWaiting) {
    if (!inChild()) {
        PrivateBus slow("/bin/sleep 20");
        ASSERT_EQ(::kill(pid_t(slow.pid()), SIGSTOP), 0);
        runInChild({{"DBUS_SESSION_BUS_ADDRESS", slow.address()},
                    {"PEVRIX_STOPPED_BUS", QString::number(slow.pid())}});
        ::kill(pid_t(slow.pid()), SIGCONT);
        return;
    }
    auto store =
        makeSystemSecretStore(someProfile(), std::chrono::milliseconds(300), std::chrono::milliseconds(100));
    Calls calls{*store};
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(calls.write("live-test", "x"));
    EXPECT_GE(waited.elapsed(), 270) << "the first call fails with the probe";
    ::kill(pid_t(qEnvironmentVariableIntValue("PEVRIX_STOPPED_BUS")), SIGCONT);
    const auto timeout = std::chrono::milliseconds(2000);
    store->setTimeout(timeout);
    waited.restart();
    EXPECT_FALSE(calls.write("live-test", "x"));
    EXPECT_GE(waited.elapsed(), timeout.count() * 9 / 10) << "the second call fails with the first";
    EXPECT_NE(store->availability(), SecretStore::Availability::Unavailable);
}

// One call waits longer than its time-out (as for an unlock prompt the user has not answered
// yet): it fails alone, the call beside it is still answered, and the store stays in use.
TEST(SecretStore, AnUnansweredCallFailsAloneAndTheStoreStaysInUse) {
    if (!inChild()) {
        PrivateBus bus;
        const QString root = bus.folder();
        for (const char *sub : {"/runtime", "/data", "/home"})
            QDir().mkpath(root + sub);
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        env.insert("XDG_RUNTIME_DIR", root + "/runtime");
        env.insert("XDG_DATA_HOME", root + "/data");
        env.insert("HOME", root + "/home");
        QProcess keyring;
        keyring.setProcessEnvironment(env);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        ASSERT_TRUE(keyring.waitForStarted(10000));
        keyring.write("pevrix-test");
        keyring.closeWriteChannel();
        ASSERT_TRUE(waitFor([&] { return bus.owned("org.freedesktop.secrets"); }, 20000))
            << keyring.readAllStandardError().constData();
        runInChild({{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                    {"PEVRIX_KEYRING_PID", QString::number(keyring.processId())}});
        keyring.kill();
        keyring.waitForFinished();
        return;
    }
    const pid_t keyring = pid_t(qEnvironmentVariableIntValue("PEVRIX_KEYRING_PID"));
    ASSERT_GT(keyring, 0);
    auto store = makeSystemSecretStore(someProfile(), std::chrono::seconds(60));
    Calls calls{*store};
    ASSERT_TRUE(
        waitFor([&] { return store->availability() == SecretStore::Availability::Available; }, 10000));
    ASSERT_TRUE(calls.write("kept", "v1"));

    // The keyring stops answering for a while.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{keyring};
    ASSERT_EQ(::kill(keyring, SIGSTOP), 0);
    std::optional<SecretStore::Lookup> impatient, patient;
    store->setTimeout(std::chrono::milliseconds(300));
    store->read("kept", &calls.context, [&](const SecretStore::Lookup &l) { impatient = l; });
    store->setTimeout(std::chrono::seconds(60));
    store->read("kept", &calls.context, [&](const SecretStore::Lookup &l) { patient = l; });
    ASSERT_TRUE(waitFor([&] { return impatient.has_value(); }, 10000));
    EXPECT_FALSE(impatient->answered);
    EXPECT_FALSE(patient.has_value()) << "the other call still waits for its answer";
    EXPECT_EQ(store->availability(), SecretStore::Availability::Available);

    ASSERT_EQ(::kill(keyring, SIGCONT), 0);
    ASSERT_TRUE(waitFor([&] { return patient.has_value(); }, 20000));
    EXPECT_TRUE(patient->answered);
    EXPECT_EQ(patient->secret, "v1");
    EXPECT_TRUE(calls.write("kept", "v2")) << "later calls still reach the keyring";
    EXPECT_EQ(calls.read("kept").secret, "v2");
}

// Each profile (the config folder of the Paths the store is made over) has its own items, whatever
// the environment says: a private profile never reads or replaces the user's token.
TEST(SecretStore, KeepsTheItemsOfTheProfileItIsGiven) {
    QTemporaryDir first, second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    const Paths mine = Paths::under(first.path()), theirs = Paths::under(second.path());
    auto store = makeSystemSecretStore(mine);
    auto other = makeSystemSecretStore(theirs);
    Calls calls{*store}, otherCalls{*other};
    ASSERT_TRUE(calls.write("profile-test", "mine"));
    const auto elsewhere = otherCalls.read("profile-test");
    EXPECT_TRUE(elsewhere.answered);
    EXPECT_FALSE(elsewhere.secret) << "another profile's item";
    ASSERT_TRUE(otherCalls.write("profile-test", "theirs"));

    // A later store over the same profile finds it; the item names its profile's config folder.
    auto again = makeSystemSecretStore(mine);
    Calls againCalls{*again};
    EXPECT_EQ(againCalls.read("profile-test").secret, "mine");
    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "account", "profile-test", "profile", mine.configHome()});
    ASSERT_TRUE(lookup.waitForFinished(10000));
    EXPECT_EQ(lookup.readAllStandardOutput(), "mine");

    EXPECT_TRUE(calls.remove("profile-test"));
    EXPECT_TRUE(otherCalls.remove("profile-test"));
    EXPECT_EQ(otherCalls.read("profile-test").secret, std::nullopt);
}
