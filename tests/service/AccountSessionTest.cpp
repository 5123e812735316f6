/*
 * Runs an Account against a fake web service, a secret store in memory and a session file in a
 * test home, and checks that the three stay in step. The token belongs in the secret store; the
 * file keeps the expiry, email and name. Creating an Account stands for a program start, so files
 * and secrets must be in place before makeAccount(). A sign-in goes from beginSignIn() to the
 * opened page, from there to a link given to handle(), and on to a token exchange with the
 * service. Answers from the service and the store arrive through the event loop, which is why many
 * checks sit inside waitFor().
 */
#include "ServiceFixture.h"
#include "service/ISODate.h"
#include "store/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSemaphore>
#include <QUrlQuery>
#include <atomic>
#include <sys/stat.h>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {
// Anchored at both ends, so a single "+", "/" or "=" makes the match fail, and so does an empty
// string.
const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]+$"));
}

// The date has fractions, so it is parsed, found to be past, and both halves of the session go.
// The user gets no message about it. The secret's removal is answered later than the file's, hence
// the wait for that half only.
TEST_F(ServiceTest, AnExpiredSessionIsDeletedAtLaunch) {
    writeSession({{"expires_at", "2001-01-01T00:00:00.000Z"}, {"email", "a@b"}, {"name", "A"}});
    storeSecret("old");
    Account &a = makeAccount();
    EXPECT_FALSE(a.isSignedIn());
    EXPECT_EQ(a.message(), "");
    EXPECT_FALSE(sessionFileExists());
    EXPECT_TRUE(waitFor([&] { return !secrets.peek("token"); }));
}

// The same past date, but without ".000", does not parse. The session then counts as having no
// known expiry rather than as expired: expiresAt() is empty and the token from the store is still
// used.
TEST_F(ServiceTest, AnExpiryWithoutFractionsLoadsWithoutExpiry) {
    Account &a = signedIn("tok", "2001-01-01T00:00:00Z");
    EXPECT_TRUE(a.isSignedIn());
    EXPECT_FALSE(a.expiresAt());
    EXPECT_EQ(a.email(), "ada@example.com");
    EXPECT_EQ(a.name(), "Ada");
    EXPECT_EQ(a.token(), "tok");
}

// The expiry lies far ahead, so the missing token is the only reason for not being signed in.
// Unlike an expired session, this one leaves its file alone.
TEST_F(ServiceTest, NoTokenLeavesTheFileInPlace) {
    writeSession({{"expires_at", "2999-01-01T00:00:00.000Z"}, {"email", "a@b"}, {"name", "A"}});
    EXPECT_FALSE(makeAccount().isSignedIn());
    EXPECT_TRUE(QFile::exists(sessionPath()));
}

// The sign-in is the keyring's: a damaged session.json costs its details, never the sign-in. The
// file goes aside once, and the log says why anyone was signed out.
TEST_F(ServiceTest, AnUnreadableSessionFileKeepsTheKeyringsSignInAndGoesAside) {
    // A complete and valid session, so that each shortened copy below fails only because of the
    // cut. Nine tenths of it already lack the closing brace.
    const QByteArray good = R"({"expires_at":"2999-01-01T00:00:00.000Z","email":"a@b","name":"A"})";
    // The token is what the keyring holds, and keyringAnswers says whether it can be reached at
    // launch. A null logged text also serves as the switch for the checks: it means the sign-in
    // must survive.
    struct Case {
        const char *name;
        QByteArray damaged;
        std::optional<QString> token;
        bool keyringAnswers;
        const char *logged; // why the user was signed out
    };
    const Case cases[] = {
        {"cut, token kept", good.left(good.size() * 9 / 10), QStringLiteral("tok"), true, nullptr},
        {"not an object, token kept", "[1]", QStringLiteral("tok"), true, nullptr},
        {"cut, no token", good.left(good.size() / 2), std::nullopt, true, "the keyring holds no sign-in"},
        {"cut, no keyring", good.left(good.size() / 2), QStringLiteral("tok"), false,
         "the keyring did not answer"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder and no log. Otherwise the file set aside by the
        // case before would make the count below 2, and an old log line could satisfy the search.
        QDir(paths.appFolderPath()).removeRecursively();
        QFile::remove(paths.logFile());
        // The store has to be reachable while the case is set up, whatever the case wants later.
        // Only after the token is stored or removed does it take the state that the launch will
        // meet.
        secrets.setAvailable(true);
        if (c.token)
            storeSecret(*c.token);
        else
            secrets.remove("token", &context, [](bool) {});
        secrets.setAvailable(c.keyringAnswers);
        home.writeFile(sessionPath(), c.damaged);

        Account &a = makeAccount();
        // The damaged file is moved by file work that may still be running when the constructor
        // returns, so the folder is listed only after this.
        fileWorkDone();
        const QStringList aside =
            QDir(paths.appFolderPath()).entryList({"session.json.bad-*"}, QDir::Files, QDir::Name);
        ASSERT_EQ(aside.size(), 1);
        // The list of set-aside files is handed out once: the first call gives the path and
        // empties the list, so the user can't be told twice about one file.
        EXPECT_EQ(a.takeSetAside(), QStringList{paths.appFolderPath() + "/" + aside[0]});
        EXPECT_TRUE(a.takeSetAside().isEmpty());
        QFile kept(paths.appFolderPath() + "/" + aside[0]);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The damaged bytes are kept unchanged, so whatever can still be read in them is not lost.
        EXPECT_EQ(kept.readAll(), c.damaged);
        Log::flush();
        QFile log(paths.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        EXPECT_TRUE(logged.contains("session file unreadable")) << logged.toStdString();
        // A surviving sign-in has the token but no details: email and expiry stood only in the
        // file that could not be read.
        if (c.logged) {
            EXPECT_FALSE(a.isSignedIn());
            EXPECT_TRUE(logged.contains(c.logged)) << logged.toStdString();
        } else {
            EXPECT_TRUE(a.isSignedIn());
            EXPECT_EQ(a.token(), *c.token);
            EXPECT_EQ(a.email(), "");
            EXPECT_FALSE(a.expiresAt());
        }
        // True for the first two cases, where the sign-in survived, and for the last, where the
        // keyring did not answer but may still hold the token. Only "cut, no token" goes to the
        // other branch: there the keyring answered that it has nothing.
        if (!c.keyringAnswers || !c.logged) {
            // A readable file in its place, so the next start reads the keyring as usual.
            EXPECT_EQ(sessionFile(), (QJsonObject{{"email", ""}, {"name", ""}}));
            // Matters for the last case: its token was in the store all along, so a launch that
            // reaches the keyring is signed in again without a new sign-in.
            secrets.setAvailable(true);
            Account &again = makeAccount();
            EXPECT_TRUE(again.isSignedIn());
            EXPECT_EQ(again.token(), *c.token);
            EXPECT_TRUE(again.takeSetAside().isEmpty());
        } else {
            EXPECT_FALSE(QFile::exists(sessionPath()));
        }
    }
}

// Older session files carry the token themselves. It may leave the file only once the store has
// confirmed its copy, or a failed write would lose the sign-in. The first launch here has no
// store, the second moves the token, and the third has only the store to read it from.
TEST_F(ServiceTest, ALegacyTokenMovesToTheSecretStoreBeforeItLeavesTheFile) {
    writeSession(
        {{"token", "legacy"}, {"expires_at", "2999-01-01T00:00:00.000Z"}, {"email", "a@b"}, {"name", "A"}});
    secrets.setAvailable(false);
    makeAccount();
    EXPECT_TRUE(account->isSignedIn());
    // Gives the failed store write a chance to report back before the file is checked for its
    // token.
    QCoreApplication::processEvents();
    EXPECT_EQ(sessionFile().value("token"), "legacy") << "the store never confirmed it";
    EXPECT_EQ(account->message(), "") << "the next launch still finds the token";

    secrets.setAvailable(true);
    Account &a = makeAccount();
    EXPECT_TRUE(a.isSignedIn());
    EXPECT_EQ(a.token(), "legacy");
    // The file is rewritten after the store's answer, so the token disappears from it some time
    // after the launch.
    ASSERT_TRUE(waitFor([&] { return !sessionFile().contains("token"); }));
    EXPECT_EQ(secrets.peek("token"), "legacy");
    EXPECT_EQ(sessionFile().value("email"), "a@b");

    Account &again = makeAccount();
    EXPECT_TRUE(again.isSignedIn());
}

// With a token in both places the store's one wins. The file's copy is dropped and not written
// over the stored one, so "stored" remains, and the rewrite keeps the email and the expiry.
TEST_F(ServiceTest, ALegacyTokenLeavesTheFileWhenTheSecretStoreAlreadyHoldsOne) {
    writeSession(
        {{"token", "legacy"}, {"expires_at", "2999-01-01T00:00:00.000Z"}, {"email", "a@b"}, {"name", "A"}});
    storeSecret("stored");
    Account &a = makeAccount();
    EXPECT_TRUE(a.isSignedIn());
    EXPECT_EQ(a.token(), "stored");
    EXPECT_FALSE(sessionFile().contains("token"));
    EXPECT_EQ(sessionFile().value("email"), "a@b");
    EXPECT_EQ(sessionFile().value("expires_at"), "2999-01-01T00:00:00.000Z");
    EXPECT_EQ(secrets.peek("token"), "stored");
}

// The keyring confirms it holds the file's token only after the user signed out: the file stays
// deleted and the keyring forgets the token again.
TEST_F(ServiceTest, ALegacyTokenConfirmedAfterTheSessionEndedWritesNoFile) {
    // Queues each write instead of doing it, so the test decides when the store confirms and can
    // put a sign-out in between.
    struct SlowWrites : MemorySecretStore {
        void write(const QString &account, const QByteArray &secret, QObject *context,
                   std::function<void(bool)> done) override {
            // The arguments are captured by value because the references may be gone when the
            // write finally runs. The qualified call goes straight to the base class; a plain
            // write() would end up here again and only queue itself once more.
            held.append([=, this] { MemorySecretStore::write(account, secret, context, done); });
        }
        QList<std::function<void()>> held;
    } slow;
    writeSession(
        {{"token", "legacy"}, {"expires_at", "2999-01-01T00:00:00.000Z"}, {"email", "a@b"}, {"name", "A"}});
    // Built directly, since it needs the slow store instead of the fixture's. It is declared after
    // slow and is therefore destroyed before it.
    Account a(paths, prefs, api, slow, opener);
    // Both conditions matter: the session runs on the file's token while the store's copy is still
    // waiting in the queue.
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn() && slow.held.size() == 1; }));
    a.signOut();
    a.waitForWrites();
    EXPECT_FALSE(QFile::exists(sessionPath()));
    // The queue is emptied before its writes run, so a write added by one of them goes into a
    // fresh list and does not change the list being looped over.
    for (const auto &write : std::exchange(slow.held, {}))
        write();
    // The late write does put the token into the store, so the Account has to remove it again once
    // it hears of the success.
    EXPECT_TRUE(waitFor([&] { return !slow.peek("token"); })) << "nor is the token kept";
    a.waitForWrites();
    EXPECT_FALSE(QFile::exists(sessionPath()));
}

// Signing out must work without the keyring, but the token then stays behind in it. The Account
// tells the user, and has to remember the debt across a restart, since the store alone can't show
// that the user signed out.
TEST_F(ServiceTest, ATokenTheKeyringKeptAtSignOutIsRemovedAtTheNextStart) {
    Account &a = signedIn("tok-1");
    secrets.setAvailable(false);
    a.signOut();
    EXPECT_FALSE(a.isSignedIn());
    ASSERT_TRUE(waitFor([&] { return a.message().startsWith("Signed out, but the keyring didn't remove"); }))
        << a.message().toStdString();
    EXPECT_EQ(secrets.peek("token"), "tok-1");

    // The next start, with a session file left behind too: the token goes before anything reads it.
    secrets.setAvailable(true);
    // Together with the leftover token this file looks like a valid session. Without the
    // remembered sign-out the next launch would sign the user in again.
    writeSession({{"expires_at", "2999-01-01T00:00:00.000Z"}, {"email", "ada@example.com"}});
    Account &next = makeAccount();
    EXPECT_FALSE(next.isSignedIn());
    EXPECT_TRUE(waitFor([&] { return !secrets.peek("token"); }));
    Account &after = makeAccount(); // removed for good: nothing more to retry
    EXPECT_FALSE(after.isSignedIn());
}

// The opener is asked once and refuses. The attempt then ends at once, because no link can come
// back from a page that never opened.
TEST_F(ServiceTest, SignInWithNoBrowserToOpenSaysSo) {
    Account &a = makeAccount();
    opener.refuse = true;
    a.beginSignIn();
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_FALSE(a.signingIn());
    EXPECT_EQ(a.message(), Account::kNoBrowser);
}

// Follows a whole sign-in, from the opened page to the stored session. The two routes answer the
// requests for keys and models that a fresh sign-in sets off.
TEST_F(ServiceTest, SignInRoadThroughTheBrowser) {
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    // An older, world-readable file must end owner-only.
    home.writeFile(sessionPath(), "{}");
    QFile::setPermissions(sessionPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    Account &a = makeAccount();
    int changes = 0;
    a.onChange = [&] { ++changes; };

    a.beginSignIn();
    EXPECT_TRUE(a.signingIn());
    EXPECT_EQ(a.message(), "Finish signing in in your browser…");
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrl page = opener.opened.first();
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), service.base().resolved(QUrl("desktop")));
    const QUrlQuery query(page);
    // Exactly two items, in this order, so nothing else about the sign-in goes into the browser's
    // address.
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItems()[0].first, "state");
    EXPECT_EQ(query.queryItems()[1].first, "challenge");
    EXPECT_EQ(query.queryItems()[0].second.size(), 32);
    EXPECT_EQ(query.queryItems()[1].second.size(), 43);
    EXPECT_TRUE(urlSafe.match(query.queryItems()[0].second).hasMatch());
    EXPECT_TRUE(urlSafe.match(query.queryItems()[1].second).hasMatch());

    const QUrl link = visitSignInPage();
    ASSERT_EQ(link.scheme(), "pevrix");
    a.handle(link);
    // The first link has used up the pending pair, so the second finds none and is refused. The
    // refusal shows its message and ends signingIn(), but leaves the running exchange alone: the
    // sign-in completes, clears the message, and a single token request was sent.
    a.handle(link); // opened twice while the first exchange runs
    EXPECT_EQ(a.message(), Account::kMismatch);
    EXPECT_FALSE(a.signingIn());
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn(); }));
    EXPECT_EQ(a.message(), "");
    EXPECT_EQ(service.count("POST", "/api/v1/desktop/token"), 1);
    EXPECT_EQ(a.email(), "ada@example.com");
    EXPECT_EQ(a.name(), "Ada");
    EXPECT_TRUE(a.expiresAt());
    EXPECT_EQ(a.token(), "fake-token-1");
    // The exchange takes place before there is a session, so it is proved by the code and must
    // carry no bearer token.
    EXPECT_FALSE(service.requests("POST", "/api/v1/desktop/token")[0].hasHeader("authorization"));
    EXPECT_GE(changes, 1);

    EXPECT_TRUE(waitFor([&] { return secrets.peek("token") == "fake-token-1"; }));
    const QJsonObject file = sessionFile();
    EXPECT_FALSE(file.contains("token"));
    EXPECT_EQ(file.value("email"), "ada@example.com");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sessionPath()).constData(), &st), 0);
    // The mask leaves only the permission bits. The file began readable by others, so 0600 shows
    // that saving did not carry over the old mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(
        waitFor([&] { return service.count("GET", "/api/v1/ai/models") == 1 && !a.loadingModels(); }));
}

// A durable write of session.json takes seconds on a slow disk: the sign-in ends without waiting
// for it, and a sign-out right after finds no file put back once the disk catches up.
TEST_F(ServiceTest, SessionFileWorkWaitsForNoDiskOnTheGuiThread) {
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    Account &a = makeAccount();
    QSemaphore disk;
    std::atomic<int> held = 0;
    // Runs before each piece of file work and blocks it there, which plays the slow disk. The
    // counter is atomic because the hook runs on another thread than the test. The time limit
    // turns a lost permit into a failure instead of a hang.
    a.beforeFileWork = [&] {
        ++held;
        EXPECT_TRUE(disk.tryAcquire(1, 20000));
    };
    a.beginSignIn();
    a.handle(visitSignInPage());
    // The sign-in is complete while its save is still blocked, so the file can't exist yet.
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn() && held == 1; }));
    EXPECT_FALSE(QFile::exists(sessionPath()));
    a.signOut();
    EXPECT_FALSE(a.isSignedIn());
    // One permit for the save and one for the removal that the sign-out queued behind it. They run
    // in that order, so the file ends up gone.
    disk.release(2);
    a.waitForWrites();
    EXPECT_EQ(held, 2);
    EXPECT_FALSE(QFile::exists(sessionPath())) << "put back after the sign-out";
}

TEST_F(ServiceTest, LinksThatDidNotComeFromThisSignInAreRefused) {
    Account &a = makeAccount();
    // Even a complete link is refused when no sign-in has been started.
    a.handle(QUrl("pevrix://auth?code=C&state=S")); // nothing pending
    EXPECT_EQ(a.message(), Account::kMismatch);

    a.beginSignIn();
    const QString state = QUrlQuery(opener.opened.last()).queryItemValue("state");
    // A wrong state ends the visible attempt but keeps the pending pair. Otherwise any stray link
    // could spoil a sign-in that the user is about to finish.
    a.handle(QUrl("pevrix://auth?code=C&state=other"));
    EXPECT_EQ(a.message(), Account::kMismatch);
    EXPECT_FALSE(a.signingIn());
    a.handle(QUrl("pevrix://auth?state=" + state)); // no code
    EXPECT_EQ(a.message(), Account::kMismatch);
    // Lets a wrongly started request reach the service before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(service.count("POST", "/api/v1/desktop/token"), 0);

    // The pending pair survived: the real link still works.
    a.handle(visitSignInPage());
    EXPECT_TRUE(waitFor([&] { return a.isSignedIn(); }));
}

// A wrong host, a wrong scheme and "pevrix:auth", where "auth" is the path and the host is empty,
// are not meant for sign-in at all. They are ignored without the mismatch message.
TEST_F(ServiceTest, OtherLinksAndSignInLinks) {
    Account &a = makeAccount();
    for (const char *ignored :
         {"pevrix://other?code=1&state=2", "https://auth?code=1&state=2", "pevrix:auth"})
        a.handle(QUrl(ignored));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(a.message(), "");
    a.handle(QUrl("pevrix://signin"));
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(a.signingIn());
    a.cancelSignIn();
    EXPECT_FALSE(a.signingIn());
    EXPECT_EQ(a.message(), "");

    signedIn();
    // Goes through the fixture's pointer because signedIn() has made a new Account. The count of 1
    // is the page opened by the earlier sign-in link.
    account->handle(QUrl("pevrix://signin"));
    EXPECT_EQ(opener.opened.size(), 1) << "signed in: nothing to do";
}

TEST_F(ServiceTest, TokenAnswersThatFailTheExchange) {
    struct Case {
        const char *name;
        Reply reply;
        QString message;
    };
    // The first two answers succeed as HTTP but lack a usable token or expiry, so a fixed text is
    // shown. The third shows the service's own message. The last has no body, so the text is built
    // from the status.
    const Case cases[] = {
        {"no expiry", Reply::json({{"token", "t"}}), "Unexpected response from pevrix.app."},
        {"token not text", Reply::json({{"token", 5}, {"expires_at", "2999-01-01T00:00:00.000Z"}}),
         "Unexpected response from pevrix.app."},
        {"401", Reply::error(401, "invalid_grant", "That code has expired."), "That code has expired."},
        {"401 bare", Reply::raw(401, ""), "Pevrix server error (401)."},
    };
    Account &a = makeAccount();
    for (const Case &c : cases) {
        service.route("POST", "/api/v1/desktop/token", c.reply);
        a.beginSignIn();
        // Each beginSignIn() opens a new page with its own state, so the link must use the last
        // one opened. The one Account serves all cases, which also shows that a failed exchange
        // does not block the next try.
        a.handle(
            QUrl("pevrix://auth?code=x&state=" + QUrlQuery(opener.opened.last()).queryItemValue("state")));
        ASSERT_TRUE(waitFor([&] { return !a.signingIn(); })) << c.name;
        QCoreApplication::processEvents();
        EXPECT_EQ(a.message(), c.message) << c.name;
        EXPECT_FALSE(a.isSignedIn()) << c.name;
    }
}

// The code and its verifier go to the service that issued the code, or nowhere.
TEST_F(ServiceTest, TheTokenExchangeNeverFollowsARedirectToAnotherOrigin) {
    FakeService other;
    other.route("POST", "/api/v1/desktop/token",
                Reply::json({{"token", "elsewhere"}, {"expires_at", "2999-01-01T00:00:00.000Z"}}));
    service.route("POST", "/api/v1/desktop/token",
                  Reply::raw(307, "").header(
                      "Location", other.base().resolved(QUrl("api/v1/desktop/token")).toEncoded()));
    Account &a = makeAccount();
    a.beginSignIn();
    a.handle(visitSignInPage());
    ASSERT_TRUE(waitFor([&] { return !a.signingIn(); }));
    EXPECT_FALSE(a.isSignedIn());
    EXPECT_FALSE(a.message().isEmpty());
    EXPECT_TRUE(other.requests().isEmpty());
}

// The user part of the answer is optional. Token and expiry are enough for a session, and the
// names become empty strings.
TEST_F(ServiceTest, ATokenAnswerWithoutUserSignsInWithEmptyNames) {
    service.signInUser = {};
    service.route("POST", "/api/v1/desktop/token",
                  Reply::json({{"token", "t2"}, {"expires_at", "2999-01-01T00:00:00.000Z"}}));
    Account &a = makeAccount();
    a.beginSignIn();
    a.handle(QUrl("pevrix://auth?code=x&state=" + QUrlQuery(opener.opened.last()).queryItemValue("state")));
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn(); }));
    EXPECT_EQ(a.email(), "");
    EXPECT_EQ(a.name(), "");
    EXPECT_EQ(a.expiresAt(), ISODate::parseWithFractions("2999-01-01T00:00:00.000Z"));
}

TEST_F(ServiceTest, WithoutAKeyringTheTokenStaysInMemoryAndTheUserIsToldOnce) {
    secrets.setAvailable(false);
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    Account &a = makeAccount();
    a.beginSignIn();
    a.handle(visitSignInPage());
    ASSERT_TRUE(
        waitFor([&] { return a.isSignedIn() && a.message() == Account::kNoKeyring && !a.loadingModels(); }));
    EXPECT_EQ(a.token(), "fake-token-1");
    EXPECT_FALSE(sessionFile().contains("token"));
    // Emptying the message first makes a second notice visible. The rename below saves the session
    // again, and so meets the missing keyring once more.
    a.cancelSignIn(); // clears the line
    service.route("PATCH", "/api/v1/account",
                  Reply::json({{"user", QJsonObject{{"email", "e"}, {"name", "N"}}}}));
    bool renamed = false;
    a.rename("N", [&](std::optional<APIError>) { renamed = true; }); // saves the session again
    ASSERT_TRUE(waitFor([&] { return renamed; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(a.name(), "N");
    EXPECT_EQ(a.message(), "") << "told only once";
}

// The logout request gets no answer, so the checks right after signOut() show that it waits for
// nothing. The whole clearing gives one change notice. The request still carries the old token,
// although token() is already empty.
TEST_F(ServiceTest, SignOutClearsAtOnceEvenWithoutTheService) {
    Account &a = signedIn("tok-9");
    service.route("POST", "/api/v1/auth/logout", Reply::noAnswer());
    int changes = 0;
    a.onChange = [&] { ++changes; };
    a.signOut();
    EXPECT_FALSE(a.isSignedIn());
    EXPECT_FALSE(a.token());
    EXPECT_EQ(a.email(), "");
    EXPECT_EQ(a.providers(), Account::placeholderProviders());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(sessionFileExists());
    ASSERT_TRUE(waitFor([&] { return service.count("POST", "/api/v1/auth/logout") == 1; }));
    EXPECT_EQ(service.requests("POST", "/api/v1/auth/logout")[0].header("authorization"), "Bearer tok-9");
    EXPECT_TRUE(waitFor([&] { return !secrets.peek("token"); }));
}

// Opening a pipe for reading waits for a writer, and here there is none. The launch must notice
// what kind of file it is before reading, and the later save must replace the pipe instead of
// writing into it.
TEST_F(ServiceTest, ASessionFileThatIsNoPlainFileNeitherHangsTheLaunchNorIsWrittenOver) {
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    QDir().mkpath(paths.appFolderPath());
    ASSERT_EQ(::mkfifo(QFile::encodeName(sessionPath()).constData(), 0600), 0);
    Account &a = makeAccount(); // reading a pipe would block here for ever
    EXPECT_FALSE(a.isSignedIn());

    a.beginSignIn();
    a.handle(visitSignInPage());
    ASSERT_TRUE(waitFor([&] { return a.isSignedIn(); }));
    EXPECT_EQ(sessionFile().value("email"), "ada@example.com");
    // QDir lists pipes only with the System filter; the Files filter used for damaged files would
    // find nothing here.
    const QStringList aside = QDir(paths.appFolderPath()).entryList({"session.json.bad-*"}, QDir::System);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_FALSE(QFileInfo(paths.appFolderPath() + "/" + aside[0]).isFile()) << "the pipe itself, kept aside";
}
