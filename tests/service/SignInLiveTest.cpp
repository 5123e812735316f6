// The whole sign-in road with real parts: the Secret Service of the test environment, a second
// process handing the link over, and the fake service playing the website.
#include "ServiceFixture.h"
#include "platform/Paths.h"
#include "platform/SingleInstance.h"

#include <QDir>
#include <QProcess>
#include <QUrlQuery>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {
// Started like a second Pevrix opened by the browser with the link.
int deliver(const QUrl &link) {
    QProcess tool;
    tool.start(PEVRIX_OPEN_URL_TOOL, {QString::fromUtf8(link.toEncoded())});
    waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000);
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

// This profile's item only: tests running beside it keep their own.
QByteArray keyringLookup() {
    QProcess lookup;
    lookup.start("secret-tool",
                 {"lookup", "account", "token", "profile",
                  QDir::cleanPath(QDir(Paths::fromEnvironment().configHome()).absolutePath())});
    lookup.waitForFinished(10000);
    return lookup.readAllStandardOutput();
}
} // namespace

TEST_F(ServiceTest, SignInThroughTheBrowserAndASecondProcess) {
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    service.issuedToken = "live-token-42";
    auto keyring = makeSystemSecretStore(paths);
    Account a(paths, prefs, api, *keyring, opener);
    ASSERT_TRUE(waitFor([&] { return !a.loadingSession(); }));

    SingleInstance running(paths);
    running.onMessage = [&](const QByteArray &link) { a.handle(QUrl::fromEncoded(link)); };
    ASSERT_EQ(running.start({}), SingleInstance::Role::Primary);

    // A link while no sign-in is pending.
    ASSERT_EQ(deliver(QUrl("pevrix://auth?code=nope&state=nope")), 0);
    ASSERT_TRUE(waitFor([&] { return a.message() == Account::kMismatch; }));

    a.beginSignIn();
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrl link = visitSignInPage();
    ASSERT_EQ(link.host(), "auth");

    // A link with another state is refused and leaves the pending sign-in in place.
    QUrl forged = link;
    QUrlQuery query(forged);
    query.removeQueryItem("state");
    query.addQueryItem("state", "forged");
    forged.setQuery(query);
    ASSERT_EQ(deliver(forged), 0);
    ASSERT_TRUE(waitFor([&] { return a.message() == Account::kMismatch && !a.signingIn(); }));

    ASSERT_EQ(deliver(link), 0);
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn(); }, 10000));
    EXPECT_EQ(a.message(), "");
    EXPECT_EQ(a.email(), "ada@example.com");
    EXPECT_EQ(api.token(), "live-token-42");
    ASSERT_TRUE(waitFor([&] { return keyringLookup() == "live-token-42"; }, 10000));
    EXPECT_FALSE(sessionFile().contains("token"));
    EXPECT_FALSE(sessionFile().value("expires_at").toString().isEmpty());

    // The same link again: no sign-in is pending any more.
    ASSERT_EQ(deliver(link), 0);
    ASSERT_TRUE(waitFor([&] { return a.message() == Account::kMismatch; }));
    EXPECT_EQ(service.count("POST", "/api/v1/desktop/token"), 1);
    EXPECT_TRUE(a.isSignedIn());

    // The next launch finds the session through the keyring.
    Account next(paths, prefs, api, *keyring, opener);
    ASSERT_TRUE(waitFor([&] { return !next.loadingSession(); }, 10000));
    EXPECT_TRUE(next.isSignedIn());

    next.signOut();
    EXPECT_TRUE(waitFor([&] { return keyringLookup().isEmpty(); }, 10000));
}
