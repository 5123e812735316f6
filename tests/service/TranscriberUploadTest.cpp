/*
 * Sends recordings through the real client to the fake service and checks both ends: the request
 * that arrived and the text or error handed to the caller. Each test first sets the session and
 * the route, then makes one or more calls and waits for the callback. Between them they cover a
 * good upload, odd answers, a session the server refuses, no session at all and a server that
 * stays silent.
 */
#include "ServiceFixture.h"
#include "service/Transcriber.h"

#include <QNetworkReply>

using namespace pevrix;
using namespace pevrix::test;
using Reply = FakeService::Reply;

namespace {

class TranscriberUploadTest : public ServiceTest {
protected:
    struct Outcome {
        QString text;
        std::optional<APIError> error;
    };
    Outcome transcribe(const QByteArray &wav = QByteArray("RIFF\0\0\0\0WAVE", 12),
                       const std::optional<QString> &language = QString("en"),
                       const std::optional<QString> &prompt = QString("Earlier: hello")) {
        // Stays empty until the callback runs. An empty text without an error is a valid outcome,
        // so the text alone couldn't show that the call had finished.
        std::optional<Outcome> outcome;
        transcriber.transcribe(wav, "gpt-4o-transcribe", language, prompt, &context,
                               [&](const QString &text, const std::optional<APIError> &error) {
                                   outcome = Outcome{text, error};
                               });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }));
        // If the wait runs out, the check above fails and the caller gets an empty outcome instead
        // of a crash.
        return outcome.value_or(Outcome{});
    }
};

} // namespace

TEST_F(TranscriberUploadTest, UploadsTheFormAndReadsTheText) {
    signedIn("tok-9");
    service.route("POST", "/api/v1/ai/transcribe", Reply::json({{"text", "  Hello there.\n"}}));
    // The audio holds \r\n--, the characters a delimiter begins with, and still has to arrive
    // unchanged.
    const QByteArray wav("RIFF\x10\0\0\0WAVEdata\r\n--\0\xff", 20);
    const Outcome outcome = transcribe(wav, QString("de"), QString("Earlier: hello"));
    EXPECT_EQ(outcome.text, "Hello there.");
    EXPECT_FALSE(outcome.error);

    const auto request = service.requests("POST", "/api/v1/ai/transcribe").value(0);
    EXPECT_EQ(request.header("authorization"), "Bearer tok-9");
    const QByteArray type = request.header("content-type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=pevrix-")) << type.constData();
    // The boundary is chosen inside transcribe(), so it is read back from the header, where it
    // follows the first equals sign.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    // The prefix "pevrix-" takes 7 characters, leaving 36 that follow it.
    EXPECT_EQ(boundary.size(), 43);
    // Building the form again with the same boundary allows a comparison byte for byte.
    EXPECT_EQ(request.body,
              Transcriber::form(wav, "gpt-4o-transcribe", QString("de"), QString("Earlier: hello"), boundary)
                  ->body());
    EXPECT_TRUE(request.body.endsWith(wav + "\r\n--" + boundary + "--\r\n"));
}

TEST_F(TranscriberUploadTest, Answers) {
    signedIn();
    struct Case {
        const char *name;
        Reply reply;
        QString text;
        std::optional<APIError> error;
    };
    // Only status 200 counts as success: a 201 is an error even with a good text in it. A 200
    // whose body can't be used gives an empty text and no error. Without an error object in the
    // body, the code and message are made from the status, so an empty 500 becomes "http_500".
    const Case cases[] = {
        {"filler", Reply::json({{"text", " Thank you. \n"}}), "", {}},
        {"number", Reply::json({{"text", 42}}), "", {}},
        {"not json", Reply::raw(200, "hello", "text/plain"), "", {}},
        {"error object", Reply::error(500, "busy", "The recogniser is busy."), "",
         APIError{"busy", "The recogniser is busy."}},
        {"empty 500", Reply::raw(500, ""), "", APIError{"http_500", "Pevrix server error (500)."}},
        {"201", Reply::json({{"text", "hi"}}, 201), "", APIError{"http_201", "Pevrix server error (201)."}},
    };
    for (const Case &c : cases) {
        // Sets the answer for this round on the same path; the session from above serves all
        // rounds.
        service.route("POST", "/api/v1/ai/transcribe", c.reply);
        const Outcome outcome = transcribe();
        EXPECT_EQ(outcome.text, c.text) << c.name;
        EXPECT_EQ(outcome.error, c.error) << c.name;
    }
}

TEST_F(TranscriberUploadTest, ExpiredSessionSignsOut) {
    Account &a = signedIn();
    service.route("POST", "/api/v1/ai/transcribe", Reply::error(401, "unauthorized", "Token expired."));
    std::optional<std::pair<bool, QString>> seen; // signed in, message: what the caller saw
    std::optional<APIError> error;
    // Called directly, not through the fixture's helper, because the account has to be looked at
    // inside the callback. Looking after the wait would not show which came first.
    transcriber.transcribe("RIFF", "m", {}, {}, &context,
                           [&](const QString &, const std::optional<APIError> &e) {
                               seen = {a.isSignedIn(), a.message()};
                               error = e;
                           });
    ASSERT_TRUE(waitFor([&] { return seen.has_value(); }));
    EXPECT_EQ(error, (APIError{"unauthorized", "Token expired."}));
    // The session had ended before the caller heard of the error, as for every other call.
    EXPECT_EQ(*seen, std::make_pair(false, Account::kExpired));
}

TEST_F(TranscriberUploadTest, SignedOutUploadsNothing) {
    makeAccount().clear();
    const Outcome outcome = transcribe();
    // The error comes from the client itself, as the count below shows that no request went out.
    EXPECT_EQ(outcome.error, PevrixAPI::signedOut());
    EXPECT_EQ(service.count("POST", "/api/v1/ai/transcribe"), 0);
}

TEST_F(TranscriberUploadTest, IdleTimeOut) {
    signedIn();
    // Must stay well below the time the helper waits for the callback, or that wait would give up
    // first.
    api.setTimeouts({.transcription = std::chrono::milliseconds(300)});
    service.route("POST", "/api/v1/ai/transcribe", Reply::noAnswer());
    const Outcome outcome = transcribe();
    // Stops here when there is no error, since the next line reads through it.
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, PevrixAPI::kTimedOut);
}
