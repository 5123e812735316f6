/*
 * Streams chat answers from a fake service and checks which pieces the caller gets, in which
 * order, and how the stream ends. A test sets a route, calls ask(), and waits until the recorded
 * end arrives or, after a cancel, makes sure that none does. The callbacks write into the
 * fixture's fields, so a test that asks twice resets them in between. Answers are server-sent
 * events: "data:" lines with a JSON piece each, closed by "[DONE]".
 */
#include "ServiceFixture.h"
#include "service/OpenAIClient.h"
#include "store/Log.h"

#include <QFile>
#include <QJsonArray>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {

// The text is put between the quotes as it stands, so it must already be valid inside a JSON
// string: a bare quote or backslash would break the piece.
QByteArray piece(const QByteArray &text) {
    return R"({"choices":[{"delta":{"content":")" + text + R"("}}]})";
}

const QList<ChatMessage> question{{"system", "Be brief.", std::nullopt}, {"user", "Hi?", std::nullopt}};

// Keeps what the two callbacks report. The ends are counted, not just flagged, so that a stream
// ending twice can be noticed.
class ChatStreamTest : public ServiceTest {
protected:
    // Starts an answer whose pieces and end are recorded.
    void ask(const std::optional<QString> &kind = {}, const std::optional<QString> &effort = {},
             const QList<ChatMessage> &messages = question) {
        chat = openAI.stream(
            "gpt-x", messages, kind, effort, &context,
            [this](const QString &p) {
                pieces << p;
                if (onPiece) onPiece(p);
            },
            [this](const std::optional<APIError> &error) {
                ++ends;
                endError = error;
                // Taken inside the callback: a look at the account after the wait could not tell
                // whether the session ended before or after the caller heard of the error.
                if (account) accountAtEnd = {account->isSignedIn(), account->message()};
            });
    }
    // True at once if an earlier answer has ended, so ends must be set to 0 before asking again.
    bool ended() {
        return waitFor([&] { return ends > 0; });
    }
    std::string endCode() const { return endError ? endError->code.toStdString() : std::string("none"); }

    // Becomes null by itself when the stream object is deleted, which lets a test see that a
    // cancelled stream is gone.
    QPointer<ChatStream> chat;
    QStringList pieces;
    int ends = 0;
    std::optional<APIError> endError;
    std::pair<bool, QString> accountAtEnd; // signed in, message: what the caller saw at the end
    std::function<void(const QString &)> onPiece;
};

} // namespace

TEST_F(ChatStreamTest, SendsTheRequestWithAndWithoutKindEffortAndImage) {
    signedIn("tok-1");
    service.route("POST", "/api/v1/ai/chat", Reply::events({piece("ok"), "[DONE]"}));
    struct Case {
        std::optional<QString> kind, effort;
        QList<ChatMessage> messages;
    };
    const QList<ChatMessage> withImage{{"user", "What is this?", QString("QUJD")}};
    for (const Case &c : {Case{{}, {}, question}, Case{"check", "medium", withImage}}) {
        pieces.clear();
        ends = 0;
        ask(c.kind, c.effort, c.messages);
        ASSERT_TRUE(ended());
        EXPECT_EQ(endCode(), "none");
        EXPECT_EQ(pieces, QStringList{"ok"});

        // The service keeps the requests of both rounds, so the last one belongs to this case.
        const auto request = service.requests("POST", "/api/v1/ai/chat").last();
        EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_EQ(request.hasHeader("x-pevrix-kind"), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(request.header("x-pevrix-kind"), c.kind->toUtf8());
        }
        EXPECT_EQ(request.body, OpenAIClient::requestBody("gpt-x", c.messages, c.effort));
        const QJsonObject body = request.json();
        EXPECT_EQ(body.contains("reasoning_effort"), c.effort.has_value());
        EXPECT_EQ(body["stream"], QJsonValue(true));
    }
}

// Every line form, in chunks that split lines, line breaks and characters.
TEST_F(ChatStreamTest, ReadsEveryLineFormAcrossChunks) {
    signedIn();
    const QByteArray body =
        QByteArray(": keep-alive\r\n"
                   "event: message\r\nid: 1\r\nretry: 5\r\n\r\n"
                   "data: ") +
        R"({"choices":[{"delta":{"role":"assistant"}}]})" + "\r\n" + "data:" + piece("Gr\xC3\xBC\xC3\x9F") +
        "\r\n\r\n" + "data: " + R"({"choices":[{"delta":{"content":""}}]})" + "\n" +
        "data: " + R"({"choices":[]})" + "\n" + "data: not json\n" + "DATA: " + piece("shouted") + "\n" +
        " data: " + piece("indented") + "\n" +
        "data: " + R"({"choices":[{"delta":{"content":" one"}},{"delta":{"content":"two"}}]})" + "\r" +
        "data: \t" + piece(" \xF0\x9F\x91\x8B") + "\t\r" + "data:  [DONE] \n" +
        "data: " + piece("after the end") + "\n";
    Reply reply(200);
    reply.header("Content-Type", "text/event-stream").chunked();
    // Five bytes at a time cut through field names, JSON and multi-byte characters, so the reader
    // must collect bytes up to a line end before it decodes them.
    for (qsizetype at = 0; at < body.size(); at += 5)
        reply.send(body.mid(at, 5));
    service.route("POST", "/api/v1/ai/chat", reply);

    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(endCode(), "none");
    EXPECT_EQ(pieces.join("|"), QString::fromUtf8("Gr\u00fc\u00df| one| \U0001F44B"));
}

TEST_F(ChatStreamTest, AStreamEndingWithoutDoneEndsNormallyAndIsLogged) {
    signedIn();
    Reply reply(200);
    // The last line has no line break, so "b" arrives only if the reader handles what is left over
    // when the body ends.
    reply.chunked().send("data: " + piece("a") + "\n\ndata: " + piece("b")); // no line break at the end
    service.route("POST", "/api/v1/ai/chat", reply);
    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(endCode(), "none");
    EXPECT_EQ(pieces, (QStringList{"a", "b"}));
    Log::flush();
    QFile log(home.stateHome() + "/Pevrix/Pevrix.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("chat answer ended without done"));
}

// An error object in a data line is final even though the status was 200. The piece before it
// stays with the caller, and the one after it is never delivered.
TEST_F(ChatStreamTest, AnErrorInsideTheStreamEndsIt) {
    signedIn();
    service.route(
        "POST", "/api/v1/ai/chat",
        Reply::events(
            {piece("partial"), R"({"error":{"code":"overloaded","message":"Try later."}})", piece("never")}));
    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(pieces, QStringList{"partial"});
    ASSERT_TRUE(endError);
    EXPECT_EQ(*endError, (APIError{"overloaded", "Try later."}));
}

TEST_F(ChatStreamTest, CancelBetweenPiecesWhileTheServerHoldsTheStream) {
    signedIn();
    service.route("POST", "/api/v1/ai/chat",
                  Reply::events({piece("first")}).hold().event(piece("second")).event("[DONE]"));
    ask();
    ASSERT_TRUE(waitFor([&] { return pieces.size() == 1; }));
    // Proves that the connection is open before the cancel, so the later count of 0 means that the
    // cancel closed it.
    ASSERT_EQ(service.openConnections(), 1);
    chat->cancel();
    service.releaseHeld();
    EXPECT_TRUE(waitFor([&] { return service.openConnections() == 0; }));
    // Nothing may arrive, so the full 300 ms pass here. A cancelled stream reports no end either;
    // the caller already knows.
    EXPECT_FALSE(waitFor([&] { return pieces.size() > 1 || ends > 0; }, 300));
    EXPECT_EQ(pieces, QStringList{"first"});
    EXPECT_TRUE(chat.isNull());
}

TEST_F(ChatStreamTest, CancelInsideACallbackDropsPiecesAlreadyReceived) {
    signedIn();
    Reply reply(200);
    // All lines go out in one send, so "b" and the end can already be waiting when the callback
    // for "a" cancels. The stall keeps the connection open, so its closing can't play a part.
    reply.chunked().send("data: " + piece("a") + "\n\ndata: " + piece("b") + "\n\ndata: [DONE]\n\n").stall();
    service.route("POST", "/api/v1/ai/chat", reply);
    onPiece = [&](const QString &) { chat->cancel(); };
    ask();
    ASSERT_TRUE(waitFor([&] { return !pieces.isEmpty(); }));
    EXPECT_FALSE(waitFor([&] { return pieces.size() > 1 || ends > 0; }, 300));
    EXPECT_EQ(pieces, QStringList{"a"});
}

TEST_F(ChatStreamTest, ErrorAnswers) {
    signedIn();
    struct Case {
        const char *name;
        Reply reply;
        APIError error;
    };
    // Only status 200 is read as a stream: the 201 carries a well-formed piece and still gives
    // none. The first body spreads its JSON over several lines, so it has to be collected whole
    // before parsing. Without a readable error the code is made from the status, as in "http_502".
    const Case cases[] = {
        {"error body over several lines",
         Reply::raw(500, "{\"error\":\n  {\"code\": \"quota\",\r\n   \"message\": \"Out of credit.\"}\n}\n"),
         {"quota", "Out of credit."}},
        {"201 is not an answer",
         Reply::raw(201, "data: " + piece("x") + "\n"),
         {"http_201", "Pevrix server error (201)."}},
        {"html",
         Reply::raw(502, "<html>bad gateway</html>", "text/html"),
         {"http_502", "Pevrix server error (502)."}},
    };
    for (const Case &c : cases) {
        service.route("POST", "/api/v1/ai/chat", c.reply);
        ends = 0;
        pieces.clear();
        ask();
        ASSERT_TRUE(ended()) << c.name;
        EXPECT_TRUE(pieces.isEmpty()) << c.name;
        ASSERT_TRUE(endError) << c.name;
        EXPECT_EQ(*endError, c.error) << c.name;
    }
}

TEST_F(ChatStreamTest, ExpiredSessionSignsOut) {
    Account &a = signedIn();
    service.route("POST", "/api/v1/ai/chat", Reply::error(401, "unauthorized", "Token expired."));
    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(*endError, (APIError{"unauthorized", "Token expired."}));
    // The session had ended before the caller heard of the error, as for every other call.
    EXPECT_EQ(accountAtEnd, std::make_pair(false, Account::kExpired));
    EXPECT_FALSE(a.isSignedIn());
}

TEST_F(ChatStreamTest, IdleTimeOutAfterAPiece) {
    signedIn();
    // Shortened so that the stall after the first piece runs out quickly. The piece already
    // delivered stays with the caller.
    api.setTimeouts({.chat = std::chrono::milliseconds(300)});
    service.route("POST", "/api/v1/ai/chat", Reply::events({piece("slow")}).stall());
    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(pieces, QStringList{"slow"});
    EXPECT_EQ(endCode(), PevrixAPI::kTimedOut.toStdString());
}

TEST_F(ChatStreamTest, DroppedConnections) {
    signedIn();
    service.route("POST", "/api/v1/ai/chat", Reply::cut());
    ask();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(pieces.isEmpty());
    EXPECT_EQ(endCode(), PevrixAPI::kNetwork.toStdString());

    // Cut after a piece: the piece stays, and the stream ends once, as a network error or, when
    // Qt takes the cut for the body's end, as a stream without its last line.
    ends = 0;
    pieces.clear();
    service.route("POST", "/api/v1/ai/chat", Reply::events({piece("kept")}).close());
    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(pieces, QStringList{"kept"});
    EXPECT_TRUE(endCode() == PevrixAPI::kNetwork.toStdString() || endCode() == "none") << endCode();
    // Waits a little longer, since a second end would come after the first one has been seen.
    EXPECT_FALSE(waitFor([&] { return ends > 1; }, 100));
}

// Without a session the error is made locally and no request is sent. It still comes through the
// event loop and not from inside the call, which leaves the caller time to cancel.
TEST_F(ChatStreamTest, SignedOutSendsNothing) {
    makeAccount().clear();
    ask();
    ASSERT_TRUE(ended());
    EXPECT_EQ(*endError, PevrixAPI::signedOut());
    EXPECT_EQ(service.count("POST", "/api/v1/ai/chat"), 0);

    // A cancel right after the call still silences it.
    ends = 0;
    ask();
    chat->cancel();
    EXPECT_FALSE(waitFor([&] { return ends > 0; }, 200));
}

TEST_F(ChatStreamTest, CompleteJoinsThePiecesOrGivesTheError) {
    signedIn();
    struct Case {
        Reply reply;
        QString text;
        std::string code;
    };
    // The plain JSON answer has status 200 but no data line, so it counts as an empty text without
    // an error. The cut connection also gives an empty text, so only the error tells the two
    // apart.
    const Case cases[] = {
        {Reply::events({piece("Hello"), piece(", world"), "[DONE]"}), "Hello, world", "none"},
        {Reply::raw(200, R"({"text":"plain json"})"), "", "none"},
        {Reply::cut(), "", PevrixAPI::kNetwork.toStdString()},
    };
    for (const Case &c : cases) {
        service.route("POST", "/api/v1/ai/chat", c.reply);
        std::optional<std::pair<QString, std::optional<APIError>>> result;
        openAI.complete(
            "gpt-x", question, "translate", {}, &context,
            [&](const QString &text, const std::optional<APIError> &error) { result.emplace(text, error); });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(result->first, c.text);
        EXPECT_EQ(result->second ? result->second->code.toStdString() : "none", c.code);
    }
}

// Deleting the context acts like a cancel: the connection closes and neither callback runs again.
// Both count into calls, so the 1 from the first piece must not grow.
TEST_F(ChatStreamTest, AGoneContextEndsTheStreamSilently) {
    signedIn();
    service.route("POST", "/api/v1/ai/chat", Reply::events({piece("first")}).hold().event(piece("second")));
    auto owner = std::make_unique<QObject>();
    int calls = 0;
    openAI.stream(
        "gpt-x", question, {}, {}, owner.get(), [&](const QString &) { ++calls; },
        [&](const std::optional<APIError> &) { ++calls; });
    ASSERT_TRUE(waitFor([&] { return calls == 1; }));
    owner.reset();
    service.releaseHeld();
    EXPECT_TRUE(waitFor([&] { return service.openConnections() == 0; }));
    EXPECT_EQ(calls, 1);
}

// The context may be deleted from within either callback. Deleted in the first piece, it stops
// everything after 1 call; deleted at the end, there were two pieces and the end, so 3 calls.
TEST_F(ChatStreamTest, ACallbackMayEndItsOwnContext) {
    signedIn();
    service.route("POST", "/api/v1/ai/chat", Reply::events({piece("a"), piece("b"), "[DONE]"}));
    for (bool inPiece : {true, false}) {
        auto *owner = new QObject;
        QPointer<QObject> watch(owner);
        int calls = 0;
        openAI.stream(
            "gpt-x", question, {}, {}, owner,
            [&, owner](const QString &) {
                // Counted before the delete, so that nothing is left to do once the context is
                // gone.
                ++calls;
                if (inPiece) delete owner;
            },
            [&, owner](const std::optional<APIError> &) {
                ++calls;
                delete owner;
            });
        ASSERT_TRUE(waitFor([&] { return watch.isNull(); }));
        EXPECT_FALSE(waitFor([&] { return calls > (inPiece ? 1 : 3); }, 200));
        EXPECT_EQ(calls, inPiece ? 1 : 3);
    }
}
