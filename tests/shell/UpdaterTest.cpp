// The updater's feed check on the fake service, its published state and progress line, and the
// installs refused before anything is downloaded.
#include "shell/Updater.h"
#include "ServiceFixture.h"
#include "shell/Entry.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Runs an Updater against the inherited fake service. A test routes an answer with feed, builds an
// updater for a chosen running build with make, then calls check, which waits for the answer; what
// the updater publishes is read from it afterwards. The callbacks handed to the updater capture
// this fixture to count quits and relaunches, so an updater must not outlive the test that made
// it.
class UpdaterFeedTest : public ServiceTest {
protected:
    // The empty defaults are enough for feed tests; only the install tests pass a bundle folder
    // and a key.
    std::unique_ptr<Updater> make(qint64 build, const QString &bundle = {}, const QByteArray &key = {}) {
        Updater::Services services{api,
                                   opener,
                                   bundle,
                                   build,
                                   key,
                                   [this] { ++quits; },
                                   [this](const QString &) {
                                       // Answers true, so the updater is told the relaunch worked
                                       // and the counter is the only trace of it.
                                       ++relaunches;
                                       return true;
                                   }};
        return std::make_unique<Updater>(services);
    }
    void feed(const QJsonObject &answer) {
        // Routing the same path again replaces the earlier answer, which lets a test change the
        // feed between two checks of one updater.
        service.route("GET", "/api/v1/app/version", FakeService::Reply::json(answer));
    }
    void check(Updater &updater, bool userInitiated) {
        bool done = false;
        // The answer arrives asynchronously, so the callback sets a flag that waitFor polls.
        // ASSERT_TRUE needs a function returning void, hence callers read the outcome from the
        // updater, not from a return value.
        updater.check(userInitiated, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(updater.checking());
    }
    // Resolves against the fake service, so a download that did start would be counted there.
    QString local(const QString &path) const { return service.base().resolved(QUrl(path)).toString(); }

    int quits = 0, relaunches = 0;
};

// The baseline offer: build 57 is newer for a running 56 and not for a running 57. Tests copy it
// and alter single keys, so a changed outcome comes from that key.
const QJsonObject kFeed{{"build", 57},
                        {"version", "1.4"},
                        {"dmg_url", "https://downloads.example.com/Pevrix-1.4.tar"},
                        {"notes", "Faster answers."}};

TEST_F(UpdaterFeedTest, FeedCases) {
    struct Case {
        const char *what;
        QJsonObject feed;
        qint64 running;
        bool userInitiated;
        std::optional<QString> url; // the offer's address; none: nothing is available
        QString message;
    };
    // As a number 57 would beat the running 56, but as JSON text it is not taken as a build, so no
    // offer is expected.
    QJsonObject buildAsText = kFeed;
    buildAsText["build"] = "57";
    // With dmg_url of the wrong type, download_url takes over; the different file name, b.tar,
    // shows which key was used.
    QJsonObject numberDmg = kFeed;
    numberDmg["dmg_url"] = 5;
    numberDmg["download_url"] = "https://downloads.example.com/b.tar";
    QJsonObject noURL = kFeed;
    noURL.remove("dmg_url");
    QJsonObject badURL = kFeed;
    badURL["dmg_url"] = "https://exa mple.com/%zz";
    QJsonObject plainHttp = kFeed;
    plainHttp["dmg_url"] = "http://downloads.example.com/Pevrix.tar";
    QJsonObject file = kFeed;
    file["dmg_url"] = "file:///tmp/Pevrix.tar";
    QJsonObject desktopEntry = kFeed;
    desktopEntry["dmg_url"] = "/usr/share/applications/x.desktop";
    QJsonObject loopback = kFeed;
    loopback["dmg_url"] = "http://127.0.0.1:9/Pevrix.tar";
    QJsonObject noVersion = kFeed;
    noVersion.remove("version");
    const QString available = QStringLiteral("Pevrix 1.4 is available.");
    const QString latest = QStringLiteral("You're on the latest version.");
    const QList<Case> cases = {
        {"newer, silent", kFeed, 56, false, kFeed["dmg_url"].toString(), available},
        {"newer, asked", kFeed, 56, true, kFeed["dmg_url"].toString(), available},
        {"same, asked", kFeed, 57, true, std::nullopt, latest},
        {"same, silent", kFeed, 57, false, std::nullopt, QString()},
        {"build as text", buildAsText, 56, true, std::nullopt, latest},
        {"dmg_url a number", numberDmg, 56, false, "https://downloads.example.com/b.tar", available},
        {"no URL", noURL, 56, true, std::nullopt, latest},
        {"URL does not parse", badURL, 56, true, std::nullopt, latest},
        {"plain http", plainHttp, 56, true, std::nullopt, latest},
        {"file URL", file, 56, true, std::nullopt, latest},
        {"a path", desktopEntry, 56, true, std::nullopt, latest},
        {"loopback http", loopback, 56, true, "http://127.0.0.1:9/Pevrix.tar", available},
        {"no version", noVersion, 56, true, std::nullopt, latest},
        {"empty answer", {}, 56, true, std::nullopt, latest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        feed(c.feed);
        // A fresh updater per case keeps an offer or message from one row out of the next.
        auto updater = make(c.running);
        check(*updater, c.userInitiated);
        EXPECT_EQ(updater->updateAvailable(), c.url.has_value());
        EXPECT_EQ(updater->lastMessage(), c.message);
        if (c.url) {
            // Version and notes can be fixed here because each row that expects an offer leaves
            // both as they are in kFeed.
            EXPECT_EQ(updater->latestVersion(), QString("1.4"));
            EXPECT_EQ(updater->downloadURL(), QUrl(*c.url));
            EXPECT_EQ(updater->notes(), "Faster answers.");
        } else {
            EXPECT_FALSE(updater->latestVersion());
            EXPECT_FALSE(updater->downloadURL());
        }
    }
}

TEST_F(UpdaterFeedTest, TheRequestCarriesNoTokenAndNothingNewerClearsAnOffer) {
    // The token is set on the same api the updater uses; without it, a missing header would prove
    // nothing.
    api.setToken(QStringLiteral("secret-token"));
    feed(kFeed);
    auto updater = make(56);
    QSignalSpy changed(updater.get(), &Updater::changed);
    check(*updater, false);
    ASSERT_TRUE(updater->updateAvailable());
    EXPECT_GT(changed.count(), 0);
    const auto requests = service.requests("GET", "/api/v1/app/version");
    // Stops the test on a wrong count, since the next line indexes the list.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].hasHeader("authorization"));

    QJsonObject older = kFeed;
    // Build 50 is below the running 56, so the offer goes. The check is silent, so the earlier "is
    // available" line becomes empty instead of "You're on the latest version."
    older["build"] = 50;
    feed(older);
    check(*updater, false);
    EXPECT_FALSE(updater->updateAvailable());
    EXPECT_EQ(updater->lastMessage(), "");
}

TEST_F(UpdaterFeedTest, AFailedCheckKeepsTheOfferAndSpeaksOnlyWhenAsked) {
    feed(kFeed);
    auto updater = make(56);
    check(*updater, false);
    ASSERT_TRUE(updater->updateAvailable());

    // A silent failure leaves both the offer and its line; the same failure when asked replaces
    // the line with the service's own message but still keeps the offer.
    service.route("GET", "/api/v1/app/version", FakeService::Reply::error(500, "boom", "The feed is down."));
    check(*updater, false);
    EXPECT_TRUE(updater->updateAvailable());
    EXPECT_EQ(updater->lastMessage(), "Pevrix 1.4 is available.");
    check(*updater, true);
    EXPECT_TRUE(updater->updateAvailable());
    EXPECT_EQ(updater->lastMessage(), "Couldn't check for updates: The feed is down.");

    // The body is not JSON and holds no message to quote, so the line falls back to the status
    // code.
    service.route("GET", "/api/v1/app/version", FakeService::Reply::raw(502, "<html>"));
    check(*updater, true);
    EXPECT_EQ(updater->lastMessage(), "Couldn't check for updates: Pevrix server error (502).");
}

TEST_F(UpdaterFeedTest, AnUnauthorisedFeedLeavesTheAccountSignedIn) {
    Account &account = signedIn();
    // The 401 must be reported like other failures, without ending the session in memory or
    // removing its file.
    service.route("GET", "/api/v1/app/version", FakeService::Reply::error(401, "unauthorized", "No."));
    auto updater = make(56);
    check(*updater, true);
    EXPECT_EQ(updater->lastMessage(), "Couldn't check for updates: No.");
    // Anything the answer queued has run by the time a later queued call does.
    bool later = false;
    QMetaObject::invokeMethod(
        &context, [&] { later = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return later; }));
    EXPECT_TRUE(account.isSignedIn());
    EXPECT_TRUE(QFile::exists(sessionPath()));
}

TEST_F(UpdaterFeedTest, ProgressLine) {
    feed(kFeed);
    auto updater = make(56);
    // The check comes first because the progress line names the offered version.
    check(*updater, false);
    for (const auto &[fraction, line] : std::vector<std::pair<double, QString>>{
             {0.427, "Downloading Pevrix 1.4\u2026 42%"},
             {0.999, "Downloading Pevrix 1.4\u2026 99%"},
             {1.0, "Downloading Pevrix 1.4\u2026 100%"},
         }) {
        // The percentage is cut, not rounded: 0.999 gives 99%, so 100% appears only at 1.0.
        // progress() still returns the exact fraction.
        updater->setProgress(fraction);
        EXPECT_EQ(updater->progress(), fraction);
        EXPECT_EQ(updater->lastMessage(), line);
    }
}

TEST_F(UpdaterFeedTest, InstallsRefusedBeforeAnyDownload) {
    // Nothing offered: nothing happens.
    auto idle = make(56);
    idle->install();
    EXPECT_FALSE(idle->installing());
    EXPECT_EQ(idle->lastMessage(), "");

    // This variable hides the fixture's method of the same name, hence this->local from here on.
    QJsonObject local = kFeed;
    local["dmg_url"] = this->local("/Pevrix.tar");
    feed(local);
    const QString folder = home.root() + "/opt";
    // Makes opt/Pevrix look like an install of build 56, so the first case is refused for its
    // missing key and not for its folder.
    home.writeFile("opt/Pevrix/Info.json", R"({"identifier":"app.pevrix.overlay","version":"1","build":56})");
    home.writeFile("opt/Pevrix/Manifest", "");
    QProcess openssl;
    openssl.start("sh", {"-c", "openssl genpkey -algorithm ed25519 | openssl pkey -pubout -outform DER"});
    ASSERT_TRUE(openssl.waitForFinished(20000));
    const QByteArray someKey = openssl.readAllStandardOutput();
    // An Ed25519 public key in DER is 44 bytes, a 12-byte header and 32 bytes of key. This also
    // catches a failed openssl, as waitForFinished only tells that the shell ended.
    ASSERT_EQ(someKey.size(), 44);
    struct Case {
        const char *what;
        QString bundle;
        QByteArray key;
        QString error;
    };
    const QList<Case> cases = {
        {"no key built in", folder + "/Pevrix", {}, "this build can't verify updates"},
        {"not in an install folder",
         {},
         someKey,
         "Pevrix isn't in a folder it can update. Install it in a folder of its own"},
        {"a folder without our Info.json", home.root(), someKey,
         "Pevrix isn't in a folder it can update. Install it in a folder of its own"},
    };
    // Each refusal runs twice, with a browser that opens and one that refuses, because the second
    // half of the message depends on it.
    for (const bool refuse : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (refuse ? ", no browser" : ""));
            // The opener is shared by all rounds, so its record is emptied to see only this
            // round's address.
            opener.opened.clear();
            opener.refuse = refuse;
            auto updater = make(56, c.bundle, c.key);
            check(*updater, false);
            updater->install();
            EXPECT_FALSE(updater->installing());
            EXPECT_EQ(updater->lastMessage(),
                      "Couldn't update automatically (" + c.error + ")." +
                          (refuse ? " Couldn't open your browser. Go to " + this->local("/Pevrix.tar") + "."
                                  : QString(" Opening the download instead.")));
            // The address is recorded even when the opener refuses, so one expectation serves both
            // passes.
            EXPECT_EQ(opener.opened, QList<QUrl>{QUrl(this->local("/Pevrix.tar"))});
            EXPECT_EQ(service.count("GET", "/Pevrix.tar"), 0);
            // Nothing may be left beside the install, such as a staging folder or a partial
            // archive.
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Pevrix"});
            EXPECT_TRUE(updater->updateAvailable()) << "the offer stays for another try";
        }
    // The counters are shared by every updater made above, so this covers all rounds at once.
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(relaunches, 0);
}

TEST(Updater, Rules) {
    EXPECT_EQ(Updater::parseBuild("57"), 57);
    EXPECT_EQ(Updater::parseBuild("+57"), 57);
    EXPECT_EQ(Updater::parseBuild("-3"), -3);
    EXPECT_EQ(Updater::parseBuild("9223372036854775807"), Q_INT64_C(9223372036854775807));
    // Text that is not wholly a decimal number gives 0, including surrounding spaces and a lone
    // sign. 9223372036854775808 is one above the largest qint64 and also gives 0 instead of being
    // clamped.
    for (const char *zero : {"1.2.3", "", "+", " 5", "5 ", "9223372036854775808", "0x10"})
        EXPECT_EQ(Updater::parseBuild(zero), 0) << zero;

    // The folder is what remains once bin/pevrix is taken off, spaces included; a program that
    // does not sit in a bin folder, as in a build tree, gives an empty string.
    EXPECT_EQ(Updater::bundleOf("/opt/Pevrix app/bin/pevrix"), "/opt/Pevrix app");
    EXPECT_EQ(Updater::bundleOf("/opt/build/src/shell/pevrix"), "");
    EXPECT_EQ(Updater::bundleOf(""), "");

    EXPECT_TRUE(Entry::parse({"pevrix", "--update-now"}).updateNow);
    EXPECT_FALSE(Entry::parse({"pevrix"}).updateNow);
}

} // namespace
