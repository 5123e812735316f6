// The fake service itself: request bodies of every framing and the scripted answers later
// service tests lean on.
#include "ServiceFixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {
// Deletion is only scheduled here, so the returned reply can still be read for headers and
// attributes; callers do so at once, before they wait for anything else.
QNetworkReply *finished(QNetworkReply *reply) {
    EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
    reply->deleteLater();
    return reply;
}
} // namespace

TEST_F(ServiceTest, FakeReadsEveryBodyFraming) {
    QNetworkAccessManager net;
    QNetworkRequest request(service.base().resolved(QUrl("api/v1/echo?x=1")));
    request.setRawHeader("X-Probe", "yes");
    // Qt sends these two with a Content-Length, as the body is a complete byte array. No route is
    // set for them, but the fake records a request whether or not it has an answer for it.
    finished(net.sendCustomRequest(request, "PATCH", QByteArray(R"({"name":"A"})")));
    finished(net.sendCustomRequest(request, "DELETE", QByteArray(R"({"confirm":"a@b"})")));
    // Qt never sends a chunked body on its own; write one by hand, split across packets.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, service.port());
    ASSERT_TRUE(raw.waitForConnected(5000));
    // The first chunk announces 5 bytes but only "hel" follows, so the reader has to keep a
    // half-read chunk until more data comes.
    raw.write("POST /api/v1/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel");
    raw.flush();
    // Emptying the write buffer first keeps the two halves from being joined in a single write.
    ASSERT_TRUE(waitFor([&] { return raw.bytesToWrite() == 0; }));
    // "lo" completes the 5 bytes. The next size line carries an extension that must be skipped,
    // then come 6 bytes, the zero chunk and a trailer, none of which may leak into the body:
    // "hello" + " world".
    raw.write("lo\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n");
    QByteArray answer;
    QObject::connect(&raw, &QTcpSocket::readyRead, [&] { answer += raw.readAll(); });
    ASSERT_TRUE(waitFor([&] { return answer.contains("\r\n\r\n"); }));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.constData();

    const auto all = service.requests();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].method, "PATCH");
    EXPECT_EQ(all[0].path, "/api/v1/echo");
    EXPECT_EQ(all[0].query, "x=1");
    EXPECT_EQ(all[0].header("x-probe"), "yes");
    EXPECT_EQ(all[0].json(), QJsonObject({{"name", "A"}}));
    EXPECT_EQ(all[1].method, "DELETE");
    EXPECT_EQ(all[1].body, R"({"confirm":"a@b"})");
    EXPECT_TRUE(all[2].chunked);
    EXPECT_EQ(all[2].body, "hello world");
}

TEST_F(ServiceTest, FakeStreamsEventsInPiecesAndHoldsThemOpen) {
    // The stream stops after the first event until releaseHeld is called, which lets the test look
    // at a reply that has begun but not ended.
    service.route("POST", "/api/v1/ai/chat",
                  Reply::events({R"({"n":1})"}, 50).hold().event(R"({"n":2})", 50).event("[DONE]"));
    QNetworkAccessManager net;
    QNetworkReply *reply =
        net.post(QNetworkRequest(service.base().resolved(QUrl("api/v1/ai/chat"))), QByteArray("{}"));
    QByteArray seen;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { seen += reply->readAll(); });
    ASSERT_TRUE(waitFor([&] { return seen.contains(R"({"n":1})"); }));
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(service.openConnections(), 1);
    service.releaseHeld();
    ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
    // Takes whatever arrived after the last readyRead, so the comparison below covers the whole
    // stream, including the blank line that ends each event.
    seen += reply->readAll();
    EXPECT_EQ(seen, "data: {\"n\":1}\n\ndata: {\"n\":2}\n\ndata: [DONE]\n\n");
    EXPECT_EQ(reply->rawHeader("Content-Type"), "text/event-stream");
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}

TEST_F(ServiceTest, FakeChecksTheProofKeyAndSpendsCodes) {
    const QString verifier = Account::randomURLSafe(48);
    QNetworkAccessManager net;
    QUrl page = service.base().resolved(QUrl("desktop"));
    page.setQuery("state=s1&challenge=" + Account::challenge(verifier));
    QNetworkRequest visit(page);
    // The answer redirects to the pevrix scheme, which the network manager cannot load; with
    // manual handling the Location header stays readable.
    visit.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *r = finished(net.get(visit));
    const QUrl link = QUrl::fromEncoded(r->rawHeader("Location"));
    EXPECT_EQ(link.toString(), "pevrix://auth?code=" + service.lastCode() + "&state=s1");

    // The code is looked up when the lambda runs, not when it is defined, so each exchange uses
    // the one from the latest page visit.
    const auto exchange = [&](const QString &v) {
        QNetworkRequest post(service.base().resolved(QUrl("api/v1/desktop/token")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"code", service.lastCode()}, {"code_verifier", v}};
        QNetworkReply *reply = finished(net.post(post, QJsonDocument(body).toJson()));
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    EXPECT_EQ(exchange(verifier + "x"), 400);
    // A second visit issues a new code, so the success below does not depend on whether the failed
    // attempt used up the first.
    finished(net.get(visit));
    EXPECT_EQ(exchange(verifier), 200);
    // Same code and same verifier as the call that just succeeded, so only the earlier use can
    // explain the refusal.
    EXPECT_EQ(exchange(verifier), 400) << "a code works once";
}

// For long runs: the handler still reads every body, the record keeps none.
TEST_F(ServiceTest, FakeCanKeepNoBodies) {
    service.keepBodies = false;
    // Echoing the body in the answer proves the handler received it, while the record checked
    // below keeps the path and an empty body.
    service.route("POST", "/api/v1/echo", [](const FakeService::Request &r) {
        return Reply::json({{"got", QString::fromUtf8(r.body)}});
    });
    auto request = api.request("api/v1/echo", "POST");
    request.setJson({{"a", 1}});
    EXPECT_EQ(sendAndWait(request).json, QJsonObject({{"got", R"({"a":1})"}}));
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests()[0].path, "/api/v1/echo");
    EXPECT_TRUE(service.requests()[0].body.isEmpty());
}
