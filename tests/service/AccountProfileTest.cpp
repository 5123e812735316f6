/*
 * Checks how an Account turns the service's answers about providers, profile, devices and keys
 * into its own state, and what it sends for a change. A test routes canned answers on the fake
 * service, starts an account call, runs the event loop until the callback has set a flag, and then
 * reads the account, the preferences or the recorded requests. Held answers fix the order in which
 * parallel requests end. A new route for the same path replaces the old one, while request counts
 * add up over a test, so later steps depend on the earlier ones.
 */
#include "ServiceFixture.h"
#include "service/ISODate.h"
#include "store/AppSettings.h"

#include <QCoreApplication>
#include <QSignalSpy>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {
// Text that is no JSON object, bad syntax included, silently becomes an empty object, so a typo in
// a literal shows up only as a failed expectation later.
QJsonObject parse(const char *json) {
    return QJsonDocument::fromJson(json).object();
}

// Tells a preference that was never written from one stored as an empty string: a refresh that
// finds no default stores "", while one that publishes nothing leaves "<absent>".
QString stored(PreferencesStore &prefs, const char *key) {
    return prefs.string(key).value_or("<absent>");
}

// Runs one provider refresh to its end.
void refreshProviders(Account &a) {
    // ASSERT_TRUE returns from this helper only: a refresh that never ends is reported here, but
    // the calling test goes on.
    bool done = false;
    a.refreshProviders([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
}
} // namespace

TEST_F(ServiceTest, ProvidersAndAutomaticModelsFromKeysAndModels) {
    struct Case {
        const char *name;
        const char *keys, *models;
        // Without a value no key is shown, which covers a key that isn't configured, one without
        // "last4", and a keys answer that could not be used.
        std::optional<QString> openaiLast4, geminiLast4;
        QStringList openaiAnswer, geminiAnswer;
        const char *autoModel, *autoTranscription;
    };
    // In the first case gemini has "last4" but isn't configured, so it shows none, and "other" is
    // passed over although it comes first and is available. In the second, openai is the first
    // available and names no default, so the answer model is "" rather than gemini's "g1", yet the
    // transcription model "gt" does come from gemini. Wrong types, as in the last case, count as
    // nothing there and give no error message.
    const Case cases[] = {
        {"full",
         R"({"keys":{"openai":{"configured":true,"last4":"abcd"},"gemini":{"configured":false,"last4":"zzzz"},"x":{}}})",
         R"({"providers":[{"provider":"other","available":true,"answer":["o"],"default_answer":"o"},
            {"provider":"openai","available":true,"answer":["a1","a2"],"transcribe":["t1"],"default_answer":"a1","default_transcribe":"t1"},
            {"provider":"gemini","available":false,"answer":["g1"],"default_answer":"g1"}]})",
         "abcd",
         std::nullopt,
         {"a1", "a2"},
         {},
         "a1",
         "t1"},
        {"first available decides the answer model",
         R"({"keys":{"openai":{"configured":true}}})",
         R"({"providers":[{"provider":"openai","available":true,"answer":["a1"]},
            {"provider":"gemini","available":true,"answer":["g1"],"default_answer":"g1","default_transcribe":"gt"}]})",
         std::nullopt,
         std::nullopt,
         {"a1"},
         {"g1"},
         "",
         "gt"},
        {"one bad element voids its list",
         R"({"keys":{"openai":{"configured":true,"last4":"abcd"},"gemini":"yes"}})",
         R"({"providers":[{"provider":"openai","available":true,"answer":["a1",2],"default_answer":"a1"}]})",
         std::nullopt,
         std::nullopt,
         {},
         {},
         "a1",
         ""},
        {"a bad provider entry voids them all",
         R"({})",
         R"({"providers":[{"provider":"openai","available":true,"default_answer":"a1"},"gemini"]})",
         std::nullopt,
         std::nullopt,
         {},
         {},
         "",
         ""},
        {"nothing available",
         R"({"keys":[]})",
         R"({"providers":{}})",
         std::nullopt,
         std::nullopt,
         {},
         {},
         "",
         ""},
    };
    // One account goes through all the cases, so a case also proves that values of the one before
    // are cleared: the third expects empty lists after the second filled both.
    Account &a = signedIn();
    int changes = 0;
    a.onChange = [&] { ++changes; };
    for (const Case &c : cases) {
        service.route("GET", "/api/v1/account/keys", Reply::json(parse(c.keys)));
        service.route("GET", "/api/v1/ai/models", Reply::json(parse(c.models)));
        const int before = changes;
        refreshProviders(a);
        const auto providers = a.providers();
        // Both providers are listed in this order even when the answers name neither of them.
        ASSERT_EQ(providers.size(), 2) << c.name;
        EXPECT_EQ(providers[0].id, "openai");
        EXPECT_EQ(providers[1].id, "gemini");
        EXPECT_EQ(providers[0].keyLast4, c.openaiLast4) << c.name;
        EXPECT_EQ(providers[1].keyLast4, c.geminiLast4) << c.name;
        EXPECT_EQ(providers[0].answerModels, c.openaiAnswer) << c.name;
        EXPECT_EQ(providers[1].answerModels, c.geminiAnswer) << c.name;
        EXPECT_EQ(stored(prefs, "autoModel"), c.autoModel) << c.name;
        EXPECT_EQ(stored(prefs, "autoTranscriptionModel"), c.autoTranscription) << c.name;
        // Two answers come in, but listeners hear of one change per refresh.
        EXPECT_EQ(changes, before + 1) << c.name;
        EXPECT_FALSE(a.loadingModels());
        EXPECT_EQ(a.message(), "");
    }
    const auto gemini = a.providers()[1];
    EXPECT_FALSE(gemini.available);
    EXPECT_FALSE(gemini.defaultAnswer);
}

TEST_F(ServiceTest, ProviderRefreshErrorsKeysBeforeModels) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account/keys",
                  Reply::json(parse(R"({"keys":{"openai":{"configured":true,"last4":"1234"}}})")));
    service.route("GET", "/api/v1/ai/models", Reply::json(parse(R"({"providers":[]})")));
    refreshProviders(a);
    const auto before = a.providers();
    // A value no answer contains, so a failed refresh that still wrote the preference would be
    // noticed.
    AppSettings(prefs).setAutoModel("kept");

    // Keys fail late, models fail early: the keys' error is the one shown. The keys answer waits
    // until the models answer has been sent and its connection closed.
    service.route("GET", "/api/v1/account/keys",
                  Reply(500)
                      .header("Content-Type", "application/json")
                      .hold()
                      .send(R"({"error":{"message":"keys down"}})"));
    service.route("GET", "/api/v1/ai/models", Reply::error(400, "m", "models down"));
    bool done = false;
    a.refreshProviders([&] { done = true; });
    // The count of 2 includes the models request of the first refresh. The one connection still
    // open is the held keys request.
    ASSERT_TRUE(waitFor([&] {
        return service.held() == 1 && service.count("GET", "/api/v1/ai/models") == 2 &&
               service.openConnections() == 1;
    }));
    // The models error alone does not end the refresh, because the keys' outcome decides which
    // message is shown.
    EXPECT_FALSE(done);
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(a.message(), "keys down");
    EXPECT_EQ(a.providers(), before);
    EXPECT_EQ(stored(prefs, "autoModel"), "kept");
    EXPECT_FALSE(a.loadingModels());

    // Keys now succeed while the models route still answers 400 from above, so this time the
    // models error is the one reported.
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    refreshProviders(a);
    EXPECT_EQ(a.message(), "models down");

    // Keys fail while the models request still runs: it is cancelled, the refresh ends at once.
    // The keys answer waits until the models request is in the service's hands, so there is a
    // connection to drop.
    service.route("GET", "/api/v1/account/keys",
                  Reply(503)
                      .header("Content-Type", "application/json")
                      .hold()
                      .send(R"({"error":{"message":"keys gone"}})"));
    // This request would never end by itself, so the refresh can finish only if the keys error
    // cancels it.
    service.route("GET", "/api/v1/ai/models", Reply::noAnswer());
    const int modelRequests = service.count("GET", "/api/v1/ai/models");
    done = false;
    a.refreshProviders([&] { done = true; });
    ASSERT_TRUE(waitFor([&] {
        return service.held() == 1 && service.count("GET", "/api/v1/ai/models") == modelRequests + 1;
    }));
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(a.message(), "keys gone");
    // The cancelled models request shows on the service's side as a closed connection.
    EXPECT_TRUE(waitFor([&] { return service.openConnections() == 0; }));
}

// The account the refresh was for is gone, so the refresh publishes nothing of its own.
TEST_F(ServiceTest, A401DuringTheProviderRefreshEndsTheSession) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account/keys", Reply::error(401, "unauthorized", "Token revoked."));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    // The callback has to come even though the session ends on the way, or this wait would time
    // out.
    refreshProviders(a);
    EXPECT_FALSE(a.isSignedIn());
    // The account shows its own text for an ended session, not the service's "Token revoked.".
    EXPECT_EQ(a.message(), Account::kExpired);
    EXPECT_FALSE(a.loadingModels());
}

TEST_F(ServiceTest, ProviderRefreshWhileSignedOutDoesNothing) {
    Account &a = makeAccount();
    // The spy is set up before the call, so even a short switch on and off would be counted. The
    // callback still comes, though no request is sent.
    QSignalSpy loading(&a, &Account::loadingModelsChanged);
    refreshProviders(a);
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_EQ(loading.count(), 0);
}

TEST_F(ServiceTest, RefreshesThatOutliveTheSessionPublishNothing) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account/keys",
                  Reply::json(parse(R"({"keys":{"openai":{"configured":true,"last4":"1234"}}})")));
    service.route(
        "GET", "/api/v1/ai/models",
        Reply(200)
            .header("Content-Type", "application/json")
            .hold()
            .send(R"({"providers":[{"provider":"openai","available":true,"default_answer":"m"}]})"));
    service.route("GET", "/api/v1/account", Reply(200).hold().send(R"({"has_password":true})"));
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[{"id":"d1"}]})")));
    bool providersDone = false, profileDone = false;
    a.refreshProviders([&] { providersDone = true; });
    a.refreshProviders(); // a second one overlapping
    a.refreshProfile([&] { profileDone = true; });
    ASSERT_TRUE(waitFor([&] {
        return service.held() == 3; // both models requests and the account request
    }));
    EXPECT_TRUE(a.loadingModels());
    // Signs out while three answers are held. The keys and sessions answers are not held and may
    // already be in, so they must not show afterwards either.
    a.signOut();
    service.releaseHeld();
    // Callers still get their callbacks after the sign-out, and the loading flag goes off although
    // the second provider refresh has no callback to report its end.
    ASSERT_TRUE(waitFor([&] { return providersDone && profileDone && !a.loadingModels(); }));
    // The checks below expect that nothing happened, so events still queued get their chance to
    // run first.
    QCoreApplication::processEvents();
    EXPECT_EQ(a.providers(), Account::placeholderProviders());
    // Not even an empty string was written; publishing the held answer would have stored "m".
    EXPECT_EQ(stored(prefs, "autoModel"), "<absent>");
    EXPECT_FALSE(a.hasPassword());
    EXPECT_TRUE(a.devices().isEmpty());
    EXPECT_EQ(a.message(), "");
}

TEST_F(ServiceTest, LoadingModelsStaysOnWhileAnyRefreshRuns) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account/keys", Reply::json({}));
    int models = 0;
    // The first models request is answered at once and later ones are held, so the flag has to
    // come on again after a refresh that has already ended.
    service.route("GET", "/api/v1/ai/models", [&](const FakeService::Request &) {
        return ++models == 1 ? Reply::json({}) : Reply(200).hold().send("{}");
    });
    bool first = false, second = false;
    a.refreshProviders([&] { first = true; });
    ASSERT_TRUE(waitFor([&] { return first; }));
    a.refreshProviders([&] { second = true; });
    a.refreshProviders(); // overlaps; its own models request is held too
    ASSERT_TRUE(waitFor([&] { return service.held() == 2; }));
    EXPECT_TRUE(a.loadingModels());
    service.releaseHeld();
    // The overlapping refresh has no callback, so the loading flag going off is the only sign that
    // it has ended as well.
    ASSERT_TRUE(waitFor([&] { return second && !a.loadingModels(); }));
}

TEST_F(ServiceTest, ProfileRefreshStrictParsing) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account",
                  Reply::json(parse(R"({"user":{"email":"new@example.com","name":"New"},
        "has_password":true,"connected":[{"provider":"google","email":"g@example.com"},{"provider":"github"}]})")));
    // In "d2" the time has no fraction of a second and "current" is a string. Both fields fall
    // back to no time and false, and the device itself stays in the list.
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[
        {"id":"d1","client":"desktop","user_agent":"Pevrix/1","ip":"10.0.0.1","last_used_at":"2025-01-02T03:04:05.678Z","current":true},
        {"id":"d2","last_used_at":"2025-01-02T03:04:05Z","current":"yes"}]})")));
    bool done = false;
    a.refreshProfile([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(a.email(), "new@example.com");
    EXPECT_EQ(a.name(), "New");
    // The new name also goes to the session file, and the expiry stored there has to survive that
    // write.
    EXPECT_EQ(sessionFile().value("name"), "New");
    EXPECT_EQ(sessionFile().value("expires_at"), "2999-01-01T00:00:00.000Z");
    EXPECT_TRUE(a.hasPassword());
    EXPECT_EQ(a.connections(), (QList<Account::Connection>{{"google", "g@example.com"}, {"github", ""}}));
    ASSERT_EQ(a.devices().size(), 2);
    const Account::Device d1 = a.devices()[0];
    EXPECT_EQ(d1.client, "desktop");
    EXPECT_EQ(d1.userAgent, "Pevrix/1");
    EXPECT_EQ(d1.ip, "10.0.0.1");
    EXPECT_EQ(d1.lastUsed, ISODate::parseWithFractions("2025-01-02T03:04:05.678Z"));
    EXPECT_TRUE(d1.current);
    EXPECT_FALSE(a.devices()[1].lastUsed);
    EXPECT_FALSE(a.devices()[1].current);

    // The account part fails and keeps its values; one bad session voids the device list.
    service.route("GET", "/api/v1/account", Reply::error(500, "x", "y"));
    // The 7 is no object, so even the valid "d1" beside it is dropped and the list ends up empty.
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[{"id":"d1"},7]})")));
    done = false;
    a.refreshProfile([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(a.hasPassword());
    EXPECT_EQ(a.connections().size(), 2);
    EXPECT_TRUE(a.devices().isEmpty());

    // Signing out takes the account's profile with it; the next one starts from nothing.
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[{"id":"d1"}]})")));
    done = false;
    a.refreshProfile([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(a.devices().size(), 1);
    a.clear();
    EXPECT_TRUE(a.devices().isEmpty());
    EXPECT_TRUE(a.connections().isEmpty());
    EXPECT_FALSE(a.hasPassword());
}

TEST_F(ServiceTest, ProfileRefreshWithoutExpiryLeavesTheNames) {
    // This expiry has no fraction of a second, unlike the fixture's default. The session still
    // counts as signed in, but the new name is not taken over, while the password flag and the
    // devices are.
    Account &a = signedIn("tok", "2999-01-01T00:00:00Z");
    service.route("GET", "/api/v1/account",
                  Reply::json(parse(R"({"user":{"email":"x@y","name":"X"},"has_password":true})")));
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[{"id":"d1"}]})")));
    bool done = false;
    a.refreshProfile([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(a.name(), "Ada");
    EXPECT_TRUE(a.hasPassword());
    EXPECT_EQ(a.devices().size(), 1);
}

TEST_F(ServiceTest, RenameSendsJsonAndReportsFailures) {
    Account &a = signedIn();
    int changes = 0;
    a.onChange = [&] { ++changes; };
    service.route("PATCH", "/api/v1/account", Reply::json({{"ok", true}}));
    // The outer optional says whether the callback has run, the inner one holds the error. An
    // outcome that is set but empty inside therefore means success.
    std::optional<std::optional<APIError>> outcome;
    a.rename("Ada Lovelace", [&](std::optional<APIError> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(a.name(), "Ada") << "no user in the answer";
    const auto sent = service.requests("PATCH", "/api/v1/account").value(0);
    EXPECT_EQ(sent.body, R"({"name":"Ada Lovelace"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");

    service.route("PATCH", "/api/v1/account", Reply::error(409, "taken", "That name is taken."));
    outcome.reset();
    a.rename("Other", [&](std::optional<APIError> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, (APIError{"taken", "That name is taken."}));
    // Still 1 from the successful rename: a refused one changes nothing and tells no listener.
    EXPECT_EQ(changes, 1);
}

TEST_F(ServiceTest, SigningOutDevices) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account", Reply::json({}));
    service.route("GET", "/api/v1/account/sessions", Reply::json(parse(R"({"sessions":[]})")));
    // The id "a/b c" has to travel as one path segment, so its slash is sent as %2F and its space
    // as %20. Left as it is, the slash would make the path name another resource.
    service.route("DELETE", "/api/v1/account/sessions/a%2Fb%20c", Reply::error(500, "x", "y"));
    bool done = false;
    a.signOutDevice({"a/b c", "", "", "", {}, false}, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(service.count("DELETE", "/api/v1/account/sessions/a%2Fb%20c"), 1);
    EXPECT_EQ(service.count("GET", "/api/v1/account/sessions"), 1) << "refreshed even after a failure";
    EXPECT_TRUE(a.isSignedIn());

    done = false;
    a.signOutDevice({"..", "", "", "", {}, false}, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The five are one DELETE and two refreshes, each asking for the account and its sessions: 1 +
    // 2 + 2. An id of ".." would be resolved as a step up in the path, so it never reaches a URL.
    EXPECT_EQ(service.requests().size(), 5)
        << "no DELETE for an id that is no path segment, only the refresh";

    // The last value marks the device as the current one, which makes this a sign-out of the
    // account itself. It takes effect at once, before the logout request is seen by the service.
    a.signOutDevice({"mine", "", "", "", {}, true});
    EXPECT_FALSE(a.isSignedIn());
    ASSERT_TRUE(waitFor([&] { return service.count("POST", "/api/v1/auth/logout") == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(service.count("GET", "/api/v1/account/sessions"), 2) << "the list is not refreshed";
}

TEST_F(ServiceTest, DeletingTheAccount) {
    Account &a = signedIn();
    service.route("DELETE", "/api/v1/account", Reply::error(403, "wrong_confirm", "Type your e-mail."));
    std::optional<std::optional<APIError>> outcome;
    a.deleteAccount("nope", [&](std::optional<APIError> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->value_or(APIError{}).message, "Type your e-mail.");
    EXPECT_TRUE(a.isSignedIn());

    service.route("DELETE", "/api/v1/account", Reply::empty(204));
    outcome.reset();
    a.deleteAccount("ada@example.com", [&](std::optional<APIError> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_FALSE(a.isSignedIn());
    EXPECT_FALSE(sessionFileExists());
    // Index 1 is the second DELETE; the refused one with "nope" is still recorded at index 0.
    EXPECT_EQ(service.requests("DELETE", "/api/v1/account").value(1).body,
              R"({"confirm":"ada@example.com"})");
}

TEST_F(ServiceTest, SavingAndRemovingProviderKeys) {
    Account &a = signedIn();
    service.route("GET", "/api/v1/account/keys",
                  Reply::json(parse(R"({"keys":{"gemini":{"configured":true,"last4":"9999"}}})")));
    service.route("GET", "/api/v1/ai/models", Reply::json({}));
    service.route("PUT", "/api/v1/account/keys/gemini", Reply::empty());
    std::optional<std::optional<QString>> outcome;
    // The spaces and the line break around a pasted key must not reach the service, as the body
    // checked below shows.
    a.saveKey("gemini", "  sk-secret-9999\n", [&](std::optional<QString> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_EQ(service.requests("PUT", "/api/v1/account/keys/gemini").value(0).body,
              R"({"api_key":"sk-secret-9999"})");
    EXPECT_EQ(a.providers()[1].keyLast4, "9999") << "refreshed after the save";

    service.route("PUT", "/api/v1/account/keys/openai",
                  Reply::error(422, "invalid_key", "That key was refused."));
    outcome.reset();
    a.saveKey("openai", "bad", [&](std::optional<QString> e) { outcome = e; });
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, "That key was refused.");

    service.route("DELETE", "/api/v1/account/keys/gemini", Reply::error(500, "x", "y"));
    // Earlier saves have refreshed the keys too, so the count is taken just before the call. The
    // refresh has to follow even though the DELETE fails, and the callback carries no error.
    const int refreshes = service.count("GET", "/api/v1/account/keys");
    bool removed = false;
    a.removeKey("gemini", [&] { removed = true; });
    ASSERT_TRUE(waitFor([&] { return removed; }));
    EXPECT_EQ(service.count("GET", "/api/v1/account/keys"), refreshes + 1);
}
