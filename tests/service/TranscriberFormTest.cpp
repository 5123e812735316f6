/*
 * Pins the exact bytes of the upload form and the reading of the answer, without any network. The
 * form tests build the expected body by hand from the same pieces, with the text fields first and
 * the audio last, and compare it whole, so a changed order, header or line break fails. The result
 * test feeds answer bodies straight to resultText, including ones that are not JSON.
 */
#include "service/Transcriber.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

// One text part, from its delimiter line to the line break after the value, so parts can simply be
// joined. The value goes in as raw UTF-8: quotes and line breaks in a prompt are not escaped.
QByteArray field(const char *name, const QString &value) {
    return QByteArray("--pevrix-B\r\nContent-Disposition: form-data; name=\"") + name + "\"\r\n\r\n" +
           value.toUtf8() + "\r\n";
}

QString repeated(const QString &unit, int n) {
    QString out;
    for (int i = 0; i < n; ++i)
        out += unit;
    return out;
}

} // namespace

TEST(TranscriberForm, ExactBytesForLanguageAndPrompt) {
    // The length is given because the sample holds zero bytes, at which a plain literal would be
    // cut short.
    const QByteArray wav("RIFF\x24\0\0\0WAVEdata\0\0\0\0", 20);
    const QByteArray tail =
        "--pevrix-B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n" +
        wav + "\r\n--pevrix-B--\r\n";
    const QString a700 = repeated("a", 700);
    const QString thumbs = QString::fromUtf8("\U0001F44D\U0001F3FD"); // one character, two code points
    const QString accent = QString::fromUtf8("e\u0301");              // one character, two code points
    struct Case {
        const char *name;
        std::optional<QString> language;
        std::optional<QString> prompt;
        QByteArray extra; // the fields after model and response_format
    };
    // A language that is missing, empty or exactly "auto" sends no field; the test is
    // case-sensitive, so "Auto" is sent. A prompt is cut to 600 characters as a reader sees them:
    // 700 thumbs become 600, which is 1200 code points or 2400 UTF-16 units. Counting either of
    // those instead would cut too early.
    const Case cases[] = {
        {"no language, no prompt", std::nullopt, std::nullopt, {}},
        {"auto", "auto", std::nullopt, {}},
        {"empty language", "", std::nullopt, {}},
        {"capital Auto is sent", "Auto", std::nullopt, field("language", "Auto")},
        {"language", "de", std::nullopt, field("language", "de")},
        {"empty prompt", "en", "", field("language", "en")},
        {"short prompt", "en", QString::fromUtf8("Stand-up \"notes\"\n\u00fcber"),
         field("language", "en") + field("prompt", QString::fromUtf8("Stand-up \"notes\"\n\u00fcber"))},
        {"700 letters", std::nullopt, a700, field("prompt", a700.left(600))},
        {"emoji", std::nullopt, repeated(thumbs, 700), field("prompt", repeated(thumbs, 600))},
        {"combining", std::nullopt, repeated(accent, 601), field("prompt", repeated(accent, 600))},
        {"exactly 600", std::nullopt, repeated(accent, 600), field("prompt", repeated(accent, 600))},
    };
    for (const Case &c : cases) {
        const auto form = Transcriber::form(wav, "gpt-4o-transcribe", c.language, c.prompt, "pevrix-B");
        ASSERT_TRUE(form) << c.name;
        EXPECT_EQ(form->body(),
                  field("model", "gpt-4o-transcribe") + field("response_format", "json") + c.extra + tail)
            << c.name;
        EXPECT_EQ(form->contentType(), "multipart/form-data; boundary=pevrix-B");
    }
    // An empty model is still sent.
    EXPECT_TRUE(Transcriber::form(wav, "", {}, {}, "pevrix-B")->body().startsWith(field("model", "")));
}

// A boundary inside a value would let the server end the part too early, so no form is made. The
// rule covers the language as well as the prompt, and a near miss such as pevrix-C passes.
TEST(TranscriberForm, RefusesAPromptHoldingTheBoundary) {
    EXPECT_FALSE(Transcriber::form("RIFF", "m", "en", "say --pevrix-B-- now", "pevrix-B"));
    EXPECT_FALSE(Transcriber::form("RIFF", "m", "pevrix-B", {}, "pevrix-B"));
    EXPECT_TRUE(Transcriber::form("RIFF", "m", "en", "say --pevrix-C-- now", "pevrix-B"));
}

TEST(TranscriberResult, FillerPhrasesAndBodies) {
    struct Case {
        QByteArray body;
        QString text;
    };
    auto text = [](const QString &t) { return QJsonDocument(QJsonObject{{"text", t}}).toJson(); };
    // Outer white space is trimmed, then the whole text is compared with the filler phrases
    // regardless of case. Punctuation counts: "Thank you." is dropped but "Thank you" stays, and
    // "You" is dropped but "you." stays. A longer sentence that merely begins with a phrase is
    // kept. A body without a string under "text" gives an empty result.
    const Case cases[] = {
        {text("  Hello there.\n"), "Hello there."},
        {text(" Thank you. \n"), ""},
        {text("THANK YOU."), ""},
        {text("Thank you"), "Thank you"},
        {text("Thanks for watching!"), ""},
        {text("thank you for watching."), ""},
        {text("Thanks for watching."), ""},
        {text("You"), ""},
        {text("you."), "you."},
        {text("Bye."), ""},
        {text(" . "), ""},
        {text("Subtitles by the Amara.org community"), ""},
        {text("Subtitles by the Amara.org community, thanks"),
         "Subtitles by the Amara.org community, thanks"},
        {text("\t\n"), ""},
        {R"({"text":42})", ""},
        {R"({"text":null})", ""},
        {R"({"result":"hi"})", ""},
        {R"(["hi"])", ""},
        {"not json", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Transcriber::resultText(c.body), c.text) << c.body.constData();
}
