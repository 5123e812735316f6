/*
 * Exercises the API client from address to answer: which base it accepts, how it builds paths and
 * headers, and how statuses, bodies and transport failures turn into a result. Most tests script a
 * route on the local fake service, send through the client and compare both the result and what
 * the service recorded. Account tests add the session, which a 401 can end. Preferences and
 * time-outs have to be set before a request is built, since the request carries its own address
 * and time-out.
 */
#include "ServiceFixture.h"
#include "service/ISODate.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkReply>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

TEST(PevrixAPI, BaseAddressOnlyOverTlsOrLoopback) {
    const QUrl builtIn = PevrixAPI::builtInBase();
    EXPECT_EQ(builtIn.scheme(), "https");
    struct Case {
        std::optional<QString> configured;
        QString expected; // empty: the built-in base
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {QString(), {}},
        {QStringLiteral("   "), {}},
        {QStringLiteral("not a url at all"), {}},
        {QStringLiteral("https://other.example/api/"), QStringLiteral("https://other.example/api/")},
        {QStringLiteral("https://"), {}},
        {QStringLiteral("http://other.example/"), {}},
        {QStringLiteral("http://127.0.0.1:8080/"), QStringLiteral("http://127.0.0.1:8080/")},
        {QStringLiteral("http://127.200.3.4/"), QStringLiteral("http://127.200.3.4/")},
        {QStringLiteral("http://[::1]:9000/"), QStringLiteral("http://[::1]:9000/")},
        {QStringLiteral("http://LOCALHOST:5/"), QStringLiteral("http://localhost:5/")},
        {QStringLiteral("http://128.0.0.1/"), {}},
        {QStringLiteral("http://localhost.evil.example/"), {}},
        {QStringLiteral("ftp://127.0.0.1/"), {}},
        {QStringLiteral("file:///etc/passwd"), {}},
    };
    for (const Case &c : cases) {
        const QUrl expected = c.expected.isEmpty() ? builtIn : QUrl(c.expected);
        EXPECT_EQ(PevrixAPI::baseFrom(c.configured), expected)
            << c.configured.value_or("<unset>").toStdString();
    }
}

TEST_F(TempHomeTest, RequestsFollowTheConfiguredBaseAndCarryTheTokenOnlyWhenSignedIn) {
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    PevrixAPI api(prefs);
    EXPECT_EQ(api.url("api/v1/account"), QUrl("https://pevrix.app/api/v1/account"));
    // The client already exists, so this shows that the base is read anew for each address and not
    // fixed at construction.
    prefs.setString("apiBase", "https://other.example/prefix");
    // The configured base has no trailing slash, yet "prefix" survives; plain URL resolution would
    // replace that last segment.
    EXPECT_EQ(api.url("api/v1/account/keys/openai"),
              QUrl("https://other.example/prefix/api/v1/account/keys/openai"));
    // Slash, question mark, hash and space are percent-encoded, so an id stays one path segment
    // and cannot start a query or fragment.
    EXPECT_EQ(api.url("api/v1/account/sessions/" + *PevrixAPI::segment("a/b?c#d e")).toEncoded(),
              "https://other.example/prefix/api/v1/account/sessions/a%2Fb%3Fc%23d%20e");
    // An empty or dot segment would change which path is addressed once the URL is normalised, so
    // no segment is returned for these.
    for (const char *id : {"", ".", ".."})
        EXPECT_FALSE(PevrixAPI::segment(id)) << id;

    const auto r = api.request("api/v1/account", "PATCH");
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.timeout, std::chrono::seconds(30));
    EXPECT_FALSE(r.http.hasRawHeader("Authorization")) << "signed out";
    api.setToken("t-1");
    EXPECT_EQ(api.request("api/v1/account").http.rawHeader("Authorization"), "Bearer t-1");
    // Bearer::Never leaves the token out even though one is set at this point.
    EXPECT_FALSE(api.request("api/v1/app/version", "GET", PevrixAPI::Bearer::Never)
                     .http.hasRawHeader("Authorization"));
}

TEST(ISODate, ReadsOnlyWithFractionsAndWritesUtcMilliseconds) {
    // 05:04:05.678 at +02:00 is 03:04:05.678 UTC, so both texts name the same moment.
    const auto a = ISODate::parseWithFractions("2025-01-02T03:04:05.678Z");
    const auto b = ISODate::parseWithFractions("2025-01-02T05:04:05.678+02:00");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(ISODate::withFractions(*a), "2025-01-02T03:04:05.678Z");
    // A single fraction digit means tenths, so .5 becomes .500, and the -01:30 offset moves 03:04
    // to 04:34 UTC.
    EXPECT_EQ(ISODate::withFractions(*ISODate::parseWithFractions("2025-01-02T03:04:05.5-01:30")),
              "2025-01-02T04:34:05.500Z");
    // In turn: no fraction, no zone, a space for the T, a day that does not exist, hour 24, an
    // offset without its colon, and two texts that are no date.
    for (const char *bad : {"2025-01-02T03:04:05Z", "2025-01-02T03:04:05.678", "2025-01-02 03:04:05.678Z",
                            "2025-02-30T03:04:05.678Z", "2025-01-02T24:04:05.678Z",
                            "2025-01-02T03:04:05.678+0200", "", "yesterday"})
        EXPECT_FALSE(ISODate::parseWithFractions(bad)) << bad;
}

TEST_F(ServiceTest, SendMapsEveryStatusAndBody) {
    struct Case {
        const char *name;
        Reply reply;
        QJsonObject json;
        std::optional<APIError> error;
    };
    // Any 2xx counts as success, and a body that is not a JSON object gives an empty one rather
    // than an error. Otherwise code and message are taken from the "error" object independently: a
    // missing or non-string part falls back to http_<status> or the general text. So a code "c"
    // with the number 3 as message keeps "c" and gets the general message.
    const Case cases[] = {
        {"204 empty", Reply::empty(204), {}, {}},
        {"200 array", Reply::raw(200, "[]"), {}, {}},
        {"200 number", Reply::raw(200, "42"), {}, {}},
        {"200 not json", Reply::raw(200, "<html>", "text/html"), {}, {}},
        {"200 object", Reply::json({{"a", 1}}), {{"a", 1}}, {}},
        {"299 object", Reply::json({{"b", true}}, 299), {{"b", true}}, {}},
        {"300", Reply::raw(300, ""), {}, APIError{"http_300", "Pevrix server error (300)."}},
        {"500 html",
         Reply::raw(500, "<h1>oops</h1>", "text/html"),
         {},
         APIError{"http_500", "Pevrix server error (500)."}},
        {"400 code and message",
         Reply::error(400, "bad_name", "That name is taken."),
         {},
         APIError{"bad_name", "That name is taken."}},
        {"400 message only",
         Reply::json({{"error", QJsonObject{{"message", "Nope."}}}}, 400),
         {},
         APIError{"http_400", "Nope."}},
        {"400 code only",
         Reply::json({{"error", QJsonObject{{"code", "c"}, {"message", 3}}}}, 400),
         {},
         APIError{"c", "Pevrix server error (400)."}},
        {"400 error text",
         Reply::json({{"error", "bad"}}, 400),
         {},
         APIError{"http_400", "Pevrix server error (400)."}},
        {"401 signed out",
         Reply::error(401, "unauthorized", "Sign in."),
         {},
         APIError{"unauthorized", "Sign in."}},
    };
    for (const Case &c : cases) {
        // Setting the route again replaces the previous answer, so one path serves every case.
        service.route("GET", "/api/v1/probe", c.reply);
        const auto result = sendAndWait(api.request("api/v1/probe"));
        EXPECT_EQ(result.json, c.json) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
    // One request for each case, the 500 included; a retry would raise the count.
    EXPECT_EQ(service.count("GET", "/api/v1/probe"), int(std::size(cases))) << "never retried";
}

TEST_F(ServiceTest, TransportFailuresAreNotAnswers) {
    // Shortens the standard time-out so the unanswered cases end quickly; requests built after
    // this carry it.
    api.setTimeouts({.standard = std::chrono::milliseconds(300)});
    struct Case {
        const char *name;
        Reply reply;
        QString code;
    };
    // The stalled answer has a 200 status and 5 of its 100 declared bytes, and must still come
    // back as a time-out, not as a success with a broken body. A connection closed before any
    // answer is a network error instead.
    const Case cases[] = {
        {"no answer", Reply::noAnswer(), PevrixAPI::kTimedOut},
        {"stall mid-body", Reply::raw(200, "{\"a\":").declareLength(100).stall(), PevrixAPI::kTimedOut},
        {"cut before the answer", Reply::cut(), PevrixAPI::kNetwork},
    };
    for (const Case &c : cases) {
        service.route("GET", "/api/v1/probe", c.reply);
        const auto result = sendAndWait(api.request("api/v1/probe"));
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(result.error->code, c.code) << c.name;
        EXPECT_FALSE(result.error->message.isEmpty()) << c.name;
    }
    const auto timedOut = APIError{PevrixAPI::kTimedOut, "The request timed out."};
    service.route("GET", "/api/v1/probe", Reply::noAnswer());
    EXPECT_EQ(sendAndWait(api.request("api/v1/probe")).error, timedOut);
}

// The time-out counts idle time, not the whole answer.
TEST_F(ServiceTest, SlowButSteadyStreamsDoNotTimeOut) {
    // Idle gaps far below the time-out, the whole answer well above it.
    api.setTimeouts({.standard = std::chrono::milliseconds(1500)});
    // Five pieces 400 ms apart take about 2000 ms, longer than the 1500 ms limit, but each arrival
    // restarts the idle count. Joined they read {"a":12}.
    service.route(
        "GET", "/api/v1/probe",
        Reply::raw(200, "").send("{\"a\"", 400).send(":", 400).send("1", 400).send("2", 400).send("}", 400));
    const auto result = sendAndWait(api.request("api/v1/probe"));
    EXPECT_TRUE(result.ok()) << result.error.value_or(APIError{}).message.toStdString();
    EXPECT_EQ(result.json, QJsonObject({{"a", 12}}));
}

TEST_F(ServiceTest, ACallersAbortIsASilentCancel) {
    service.route("GET", "/api/v1/probe", Reply::noAnswer());
    std::optional<PevrixAPI::Result> result;
    QNetworkReply *reply =
        api.send(api.request("api/v1/probe"), &context, [&](const PevrixAPI::Result &r) { result = r; });
    // Waiting until the service has the request makes sure the abort hits a call in flight and not
    // one still being connected.
    ASSERT_TRUE(waitFor([&] { return service.requests().size() == 1; }));
    reply->abort();
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    // The callback still runs after an abort; the caller recognises its own cancel by this code.
    EXPECT_EQ(result->error->code, PevrixAPI::kCancelled);
}

namespace {

// Whether each of the process's TCP connections to `port` sends without delay (TCP_NODELAY).
QList<bool> sendsWithoutDelay(quint16 port) {
    QList<bool> found;
    // Each entry is named after an open descriptor. Links to sockets point at no real file, and
    // QDir lists such links only with the System filter.
    for (const QString &name : QDir("/proc/self/fd").entryList(QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        // Descriptors that are not connected IPv4 sockets drop out here. The fake service runs in
        // this same process, but its accepted sockets have the client's port as peer, so only the
        // client's ends match.
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        found.append(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0);
    }
    return found;
}

} // namespace

// A body written after its head must not wait for the peer's delayed acknowledgement.
TEST_F(ServiceTest, RequestsAreSentWithoutDelay) {
    service.route("POST", "/api/v1/probe", Reply::noAnswer());
    for (int i = 0; i < 2; ++i) { // the first is never answered: the second opens another connection
        auto request = api.request("api/v1/probe", "POST");
        // The large body makes the request far bigger than its head alone.
        request.setJson({{"text", QString(70000, u'x')}});
        api.send(request, &context, [](const PevrixAPI::Result &) {});
        ASSERT_TRUE(waitFor([&] { return service.requests().size() == i + 1; }));
        // On the second pass the first connection is still open and unanswered, so both are
        // checked.
        const QList<bool> connections = sendsWithoutDelay(quint16(service.base().port()));
        // An empty list holds no false, so without this the next check would pass with nothing
        // found.
        ASSERT_FALSE(connections.isEmpty());
        EXPECT_FALSE(connections.contains(false)) << i;
    }
}

TEST_F(ServiceTest, ATokenNeverFollowsARedirectToAnotherOrigin) {
    signedIn("secret-token");
    // Both services run on this machine, and a different port is enough to make it another origin.
    FakeService other;
    other.route("GET", "/api/v1/account", Reply::json({{"stolen", true}}));
    service.route(
        "GET", "/api/v1/account",
        Reply::raw(302, "").header("Location", other.base().resolved(QUrl("api/v1/account")).toEncoded()));
    // A redirect within the same origin is the counterpart: it is followed, and the token goes
    // along.
    service.route("GET", "/api/v1/here", Reply::raw(302, "").header("Location", "/api/v1/there"));
    service.route("GET", "/api/v1/there", Reply::json({{"same", "origin"}}));

    const auto result = sendAndWait(api.request("api/v1/account"));
    EXPECT_FALSE(result.ok());
    // Checking the result alone would not do: the other service must not even have been contacted.
    EXPECT_TRUE(other.requests().isEmpty());

    const auto sameOrigin = sendAndWait(api.request("api/v1/here"));
    EXPECT_EQ(sameOrigin.json, QJsonObject({{"same", "origin"}}));
    EXPECT_EQ(service.requests("GET", "/api/v1/there").value(0).header("authorization"),
              "Bearer secret-token");
}

TEST_F(ServiceTest, A401WhileSignedInEndsTheSessionBeforeTheCallerSeesIt) {
    Account &a = signedIn();
    ASSERT_TRUE(QFile::exists(sessionPath()));
    service.route("GET", "/api/v1/probe", Reply::error(401, "expired", "Token expired."));
    // The message is copied inside the callback, so it records the account's state at the moment
    // the caller gets the answer, not after later events.
    std::optional<QString> messageSeenByCaller;
    api.send(api.request("api/v1/probe"), &context,
             [&](const PevrixAPI::Result &) { messageSeenByCaller = a.message(); });
    ASSERT_TRUE(waitFor([&] { return messageSeenByCaller.has_value(); }));
    EXPECT_EQ(*messageSeenByCaller, Account::kExpired);
    EXPECT_FALSE(a.isSignedIn());
    EXPECT_FALSE(api.token());
    EXPECT_FALSE(sessionFileExists());
    // The token was sent with the request that failed, which is what ties this 401 to the session.
    EXPECT_EQ(service.requests().value(0).header("authorization"), "Bearer tok-1");
}

TEST_F(ServiceTest, A401WhileSignedOutChangesNothing) {
    Account &a = makeAccount();
    int changes = 0;
    a.onChange = [&] { ++changes; };
    service.route("GET", "/api/v1/probe", Reply::error(401, "x", "y"));
    sendAndWait(api.request("api/v1/probe"));
    // Gives any queued notification a chance to run before the changes are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(a.message(), "");
    EXPECT_EQ(changes, 0);
}

// Nothing of a client is process-wide: another one has its own base, token, time-outs and
// network, and its 401 answers end no session but its own account's.
TEST_F(ServiceTest, ClientsShareNothing) {
    Account &a = signedIn("tok-1");
    FakeService otherService;
    otherService.route("GET", "/api/v1/probe", Reply::error(401, "expired", "Token expired."));
    // A separate file, so the base set here cannot reach the first client through shared
    // preferences.
    PreferencesStore otherPrefs(home.root() + "/other/preferences.json");
    otherPrefs.setString("apiBase", otherService.base().toString());
    PevrixAPI other(otherPrefs, {.standard = std::chrono::milliseconds(300)});

    EXPECT_FALSE(other.token());
    EXPECT_EQ(other.request("api/v1/probe").timeout, std::chrono::milliseconds(300));
    EXPECT_EQ(api.request("api/v1/probe").timeout, std::chrono::seconds(30));
    EXPECT_EQ(other.base(), otherService.base());
    EXPECT_NE(&other.network(), &api.network());

    // Signs in this client alone; the first one keeps tok-1, as checked at the end.
    other.setToken("tok-other");
    std::optional<PevrixAPI::Result> result;
    other.send(other.request("api/v1/probe"), &context, [&](const PevrixAPI::Result &r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(result->error->code, "expired");
    EXPECT_EQ(otherService.requests().value(0).header("authorization"), "Bearer tok-other");
    // Anything the 401 might have queued for the first account is delivered before its session is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(a.isSignedIn());
    EXPECT_EQ(a.token(), "tok-1");
    // The request went to the other base only, so the first service has seen nothing.
    EXPECT_TRUE(service.requests().isEmpty());
}
