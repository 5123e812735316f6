// The Secret Service of the test environment, through the program's own store.
#include "WaitFor.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pevrix;
using pevrix::test::waitFor;

namespace {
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
    auto store = makeSystemSecretStore();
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

TEST(SecretStore, NoSessionBusMeansUnavailableWithoutWaiting) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pevrix-bus");
    auto store = makeSystemSecretStore();
    EXPECT_EQ(store->availability(), SecretStore::Availability::Unknown) << "the probe does not block";
    Calls calls{*store};
    EXPECT_TRUE(
        waitFor([&] { return store->availability() == SecretStore::Availability::Unavailable; }, 10000));
    EXPECT_FALSE(calls.write("live-test", "x"));
    EXPECT_FALSE(calls.read("live-test").answered);
}

TEST(SecretStore, ASilentServiceTimesOut) {
    // A private bus whose Secret Service is started on demand but never answers.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/services");
    QFile service(dir.path() + "/services/org.freedesktop.secrets.service");
    ASSERT_TRUE(service.open(QIODevice::WriteOnly));
    service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 20\n");
    service.close();
    QFile config(dir.path() + "/bus.conf");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(("<busconfig><type>session</type><listen>unix:dir=" + dir.path() +
                  "</listen>"
                  "<servicedir>" +
                  dir.path() +
                  "/services</servicedir>"
                  "<policy context=\"default\"><allow send_destination=\"*\"/><allow own=\"*\"/></policy>"
                  "</busconfig>")
                     .toUtf8());
    config.close();
    QProcess bus;
    bus.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());

    auto store = makeSystemSecretStore(std::chrono::milliseconds(500), std::chrono::milliseconds(500));
    Calls calls{*store};
    EXPECT_TRUE(
        waitFor([&] { return store->availability() == SecretStore::Availability::Unavailable; }, 10000));
    EXPECT_FALSE(calls.write("live-test", "x")) << "a known-silent store fails at once";
    bus.kill();
    bus.waitForFinished();
}
