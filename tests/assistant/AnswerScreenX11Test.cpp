// A question on the real screen: the picture is taken and read, and both go out with the request.
#include "ModelFixture.h"
#include "RunProgram.h"
#include "platform/TextRecognizer.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class AnswerScreenX11 : public ModelFixture {
protected:
    // Puts the real screen capture in place of the fixture's source, so the model's picture and
    // text come from the running display.
    ScreenSource &screenSource() override { return real; }
    TextRecognizer recognizer;
    // Declared after recognizer on purpose: members are built in order of declaration, and this
    // one takes the recognizer at construction.
    ScreenCaptureSource real{prefs, recognizer};
};

bool xdotool(const QStringList &args) {
    return test::runProgram("xdotool", args, 10000) == 0;
}

} // namespace

TEST_F(AnswerScreenX11, AQuestionOnScreenGoesOutWithItsPictureAndText) {
    // xdotool and the window id below work only on an X11 display.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    QProcess window;
    window.start(PEVRIX_CAPTURE_HELPER,
                 {"100", "100", "1000", "400",
                  "Question 1|Which planet is known as the Red Planet?|A. Venus|B. Mars|C. Jupiter", "32"});
    QByteArray out;
    ASSERT_TRUE(waitFor(
        [&] {
            // Output can arrive in pieces, so it is gathered until a newline shows that the first
            // line is complete.
            out += window.readAllStandardOutput();
            return out.contains('\n');
        },
        15000));
    ASSERT_TRUE(out.startsWith("ready "));
    // After the six characters of "ready " comes the window id. With --sync xdotool returns once
    // the window is active, so the question is in front before the picture is taken.
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString(out.mid(6).trimmed())}));

    AssistantModel &m = makeModel();
    m.ask("");
    // The wait spans the capture, the text recognition, the answer and its check.
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }, 120000));
    EXPECT_EQ(m.status(), "");
    ASSERT_EQ(m.turns().size(), 1);
    ASSERT_EQ(answers().size(), 1);
    ASSERT_EQ(checks().size(), 1);

    // The current question is the last message, with the text as its first part and the picture as
    // its second.
    const QJsonArray content = answers()[0].json().value("messages").toArray().last()["content"].toArray();
    ASSERT_EQ(content.size(), 2);
    const QString text = content[0]["text"].toString();
    const QString url = content[1]["image_url"]["url"].toString();
    ASSERT_TRUE(url.startsWith("data:image/jpeg;base64,"));
    // 23 is the length of the data URL prefix asserted above.
    const QByteArray jpeg = QByteArray::fromBase64(url.mid(23).toLatin1());
    const QImage picture = QImage::fromData(jpeg, "JPG");
    EXPECT_EQ(picture.size(), QGuiApplication::primaryScreen()->size());
    // The turn may receive its picture after the model stops being busy, hence a second wait. It
    // must hold the very bytes that were sent.
    ASSERT_TRUE(waitFor([&] { return m.turns()[0].screenshot.has_value(); }));
    EXPECT_EQ(m.turns()[0].screenshot, jpeg);

    const qsizetype block = text.indexOf("Text read from the screen, top to bottom (exact wording");
    ASSERT_GE(block, 0) << text.toStdString();
    // The first section drops everything up to the opening marker, the second keeps what stands
    // before the closing one.
    const QString read = text.mid(block).section("<<<\n", 1).section("\n>>>", 0, 0);
    EXPECT_TRUE(read.contains("Which planet is known as the Red Planet?", Qt::CaseInsensitive))
        << read.toStdString();
    EXPECT_GE(read.indexOf("B. Mars"), 0) << read.toStdString();
    EXPECT_LT(read.indexOf("A. Venus"), read.indexOf("B. Mars")) << read.toStdString();
    EXPECT_TRUE(text.endsWith("then give only the final answer in the layout."));
    // The check reads the same picture and text.
    EXPECT_TRUE(checks()[0]
                    .json()
                    .value("messages")
                    .toArray()
                    .last()["content"][0]["text"]
                    .toString()
                    .contains(read));
    window.kill();
    // Waiting lets the helper end before its QProcess is destroyed, which would otherwise warn
    // about a running process.
    window.waitForFinished();
}
