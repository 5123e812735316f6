// The development service answers the account's whole road, so a person can try the program
// against it.
#include "ServiceFixture.h"
#include "store/AppSettings.h"

#include <QProcess>

using namespace pevrix;
using namespace pevrix::test;

TEST_F(ServiceTest, TheDevelopmentServiceCarriesAWholeSession) {
    QProcess dev;
    // Port 0 leaves the choice of port to the system, so the address is only known once the tool
    // prints it.
    dev.start(PEVRIX_DEV_SERVICE_TOOL, {"--port", "0"});
    ASSERT_TRUE(waitFor([&] { return dev.canReadLine(); }, 10000));
    // The address starts at the third space-separated field of the printed line; section skips the
    // first two and trimmed drops the newline.
    const QString base = QString::fromUtf8(dev.readLine()).section(' ', 2).trimmed();
    ASSERT_TRUE(base.startsWith("http://127.0.0.1:")) << base.toStdString();
    // Must come before the account's first request: the base is read from the preferences, and
    // without it the calls would not reach the child process.
    AppSettings(prefs).store().setString("apiBase", base);

    Account &a = makeAccount();
    a.beginSignIn();
    a.handle(visitSignInPage());
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn() && !a.loadingModels(); }, 10000));
    EXPECT_EQ(a.message(), "");
    EXPECT_TRUE(a.providers()[0].available);
    EXPECT_EQ(AppSettings(prefs).autoModel(), "gpt-6.2-sol");

    bool done = false;
    a.refreshProfile([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(a.devices().size(), 2);
    // The outer optional tells whether the callback ran, the inner one carries its error text, so
    // success is an outer value holding nullopt.
    std::optional<std::optional<QString>> saved;
    a.saveKey("gemini", "AIza-dev-key-1234", [&](std::optional<QString> e) { saved = e; });
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_FALSE(*saved);
    EXPECT_EQ(a.providers()[1].keyLast4, "1234");

    const auto version = sendAndWait(api.request("api/v1/app/version", "GET", PevrixAPI::Bearer::Never));
    EXPECT_TRUE(version.json.value("build").isDouble());
    dev.kill();
    dev.waitForFinished();
}
