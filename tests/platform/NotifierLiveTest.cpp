// Runs on the test environment's private session bus, with our own notification server.
#include "platform/Notifier.h"

#include "FakeNotificationServer.h"
#include "WaitFor.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

using namespace pevrix;
using namespace pevrix::test;

namespace {
// Drives a real Notifier over the session bus against a FakeNotificationServer held by the test,
// and checks what the server received and which taps came back. Requests built here go in through
// add(), and the server records them as notifications with ids. invoke() sends a click back under
// such an id, which the Notifier turns into tapped with the request's identifier and userInfo. Bus
// traffic is asynchronous, so the tests wait with waitFor before they look at either side.
Notifier::Request reminder(const QString &identifier, const QString &title) {
    Notifier::Request r;
    r.identifier = identifier;
    r.title = title;
    r.body = "Starts soon.";
    r.userInfo = {{"action", "listen"}};
    r.actionKey = "listen";
    r.actionLabel = "Start session";
    return r;
}

// Asks `notifier` for authorisation and waits for the answer.
std::optional<bool> authorised(Notifier &notifier) {
    // Stays empty if waitFor gives up first. An empty optional equals neither true nor false, so a
    // missing answer fails the caller's check instead of passing for a refusal.
    std::optional<bool> answer;
    QObject context;
    notifier.requestAuthorization(&context, [&](bool granted) { answer = granted; });
    waitFor([&] { return answer.has_value(); });
    return answer;
}

struct Tap {
    QString identifier;
    QVariantMap userInfo;
};
} // namespace

TEST(NotifierLive, AuthorisedOnlyWhileTheServiceHasAnOwner) {
    Notifier notifier(ReminderClock::system());
    EXPECT_EQ(authorised(notifier), false);
    auto server = std::make_unique<FakeNotificationServer>();
    ASSERT_TRUE(server->registered());
    EXPECT_EQ(authorised(notifier), true);
    // Destroying the server gives up the service name. The same Notifier is asked all three times,
    // so an answer remembered from an earlier call would fail here.
    server.reset();
    EXPECT_EQ(authorised(notifier), false);
}

TEST(NotifierLive, ShowsADueRequestWithPlainTextTitle) {
    FakeNotificationServer server;
    ASSERT_TRUE(server.registered());
    Notifier notifier(ReminderClock::system());
    const QString title = "<b>Plan</b> & <a href=\"http://x\">review</a>\nsecond line";
    notifier.add(reminder("meeting-1", title), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitFor([&] { return server.notifications().size() == 1; }));
    const auto n = server.notifications()[0]; // a copy: the list grows below
    EXPECT_EQ(n.appName, "Pevrix");
    // In the notification protocol 0 asks for a new notification; nothing was shown for this
    // identifier before.
    EXPECT_EQ(n.replacesId, 0u);
    // Tags and ampersand arrive as typed, neither stripped nor escaped; only the line feed has
    // become a space.
    EXPECT_EQ(n.summary, "<b>Plan</b> & <a href=\"http://x\">review</a> second line");
    EXPECT_EQ(n.body, "Starts soon.");
    // The list is flat, key then label. The key "default" stands for a click on the notification
    // itself, and it carries the same label as the button.
    EXPECT_EQ(n.actions, QStringList({"default", "Start session", "listen", "Start session"}));
    EXPECT_EQ(n.hints.value("desktop-entry").toString(), "app.pevrix.overlay");
    // A request that was shown no longer counts as pending.
    EXPECT_TRUE(notifier.pendingIdentifiers().isEmpty());

    // The same identifier again replaces the notification on screen, once its id came back: a
    // round trip on the bus after the server answered makes sure its answer was read.
    ASSERT_EQ(authorised(notifier), true);
    notifier.add(reminder("meeting-1", "Later"), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitFor([&] { return server.notifications().size() == 2; }));
    EXPECT_EQ(server.notifications()[1].replacesId, n.id);
}

TEST(NotifierLive, PendingRequestsAreReplacedAndRemovedByIdentifier) {
    FakeNotificationServer server;
    Notifier notifier(ReminderClock::system());
    // An hour ahead, so nothing falls due while the test runs and the requests stay pending.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    notifier.add(reminder("meeting-a", "A"), later);
    notifier.add(reminder("meeting-a", "A again"), later.addSecs(60));
    notifier.add(reminder("other", "B"), later);
    EXPECT_EQ(notifier.pendingIdentifiers(), QStringList({"meeting-a", "other"}));
    // An identifier that was not added is passed over and does not keep the others from being
    // removed.
    notifier.removePending({"meeting-a", "absent"});
    EXPECT_EQ(notifier.pendingIdentifiers(), QStringList({"other"}));
}

TEST(NotifierLive, TapsCountOnlyForOurNotificationsFromTheServer) {
    FakeNotificationServer server;
    Notifier notifier(ReminderClock::system());
    QList<Tap> taps;
    QObject::connect(&notifier, &Notifier::tapped,
                     [&](const QString &identifier, const QVariantMap &userInfo) {
                         taps << Tap{identifier, userInfo};
                     });
    QSignalSpy alsoHeard(&notifier, &Notifier::tapped); // taps have any number of listeners
    notifier.add(reminder("meeting-1", "First"), QDateTime::currentDateTimeUtc());
    notifier.add(reminder("meeting-2", "Second"), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(waitFor([&] { return server.notifications().size() == 2; }));
    const uint first = server.notifications()[0].id, second = server.notifications()[1].id;

    // Another program on the bus cannot fake a click; the bus has passed it on once Ping answers.
    QDBusConnection rogue = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "rogue");
    QDBusMessage forged = QDBusMessage::createSignal(FakeNotificationServer::kPath,
                                                     FakeNotificationServer::kService, "ActionInvoked");
    // The id and the action key are both valid, so only the sender tells this signal from a real
    // click.
    forged << first << QString("default");
    rogue.send(forged);
    rogue.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.Peer", "Ping"));
    server.invoke(second + 100); // not one of ours
    server.invoke(second, "listen");
    ASSERT_TRUE(waitFor([&] { return !taps.isEmpty(); }));
    // Had the forged click counted, it would have come first and as meeting-1, failing this check
    // or the next.
    ASSERT_EQ(taps.size(), 1);
    EXPECT_EQ(taps[0].identifier, "meeting-2");
    EXPECT_EQ(taps[0].userInfo.value("action").toString(), "listen");
    // The earlier notification still answers to its own id after the later one was tapped.
    server.invoke(first);
    ASSERT_TRUE(waitFor([&] { return taps.size() == 2; }));
    EXPECT_EQ(taps[1].identifier, "meeting-1");
    EXPECT_EQ(alsoHeard.count(), 2);
    // Qt keeps a named connection until it is disconnected by name; letting the local variable go
    // would not close it.
    QDBusConnection::disconnectFromBus("rogue");
}
