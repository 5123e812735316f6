// The ask hot key over a one-line message window on the bare dark desktop: the question on the
// screen goes to the service as the screen's text, beside the screenshot, with accurate answers on.
#include "Journey.h"

#include <QJsonArray>
#include <QProcess>

using namespace pevrix;
using namespace pevrix::test;

namespace {

const QString kChat = QStringLiteral("/api/v1/ai/chat");

// A message window of xmessage, titled `title`, until destroyed.
class MessageWindow {
public:
    MessageWindow(const QString &title, const QString &text, QPoint at) {
        m_process.start("xmessage", {"-title", title, "-geometry",
                                     QStringLiteral("+%1+%2").arg(at.x()).arg(at.y()), text});
        m_started = m_process.waitForStarted(10000);
    }
    ~MessageWindow() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool started() const { return m_started; }

private:
    QProcess m_process;
    bool m_started = false;
};

// The visible windows titled `title`.
QStringList windowsTitled(const QString &title) {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    search.waitForFinished(10000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

class ScreenTextJourney : public Journey {};

} // namespace

TEST_F(ScreenTextJourney, TheQuestionOfAOneLineMessageWindowIsSentAsTheScreensText) {
    const QString question = "What is the capital of Australia?";
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; })) << log().toStdString();
    MessageWindow message("Capital", question, {200, 300});
    ASSERT_TRUE(message.started());
    QStringList ids;
    ASSERT_TRUE(waitFor([&] { return !(ids = windowsTitled("Capital")).isEmpty(); }))
        << "no message window came";
    // Made active, the pointer on it.
    ASSERT_TRUE(xdo({"windowactivate", "--sync", ids.first()}));
    ASSERT_TRUE(xdo({"mousemove", "300", "340"}));

    ASSERT_TRUE(pressHotKey(HotKeyAction::ask));
    QJsonObject chat;
    ASSERT_TRUE(waitFor([&] {
        for (const QJsonObject &c : requests(kChat))
            if (!c.contains("kind")) chat = c;
        return !chat.isEmpty();
    })) << log().toStdString();
    EXPECT_TRUE(chat.value("screenshot").toBool());
    const QString recognised = chat.value("recognised").toString();
    EXPECT_TRUE(recognised.simplified().contains(question))
        << "the screen's text: \"" << recognised.toStdString() << "\"\n"
        << log().toStdString();
    // Accurate answers: the answer is checked a second time.
    EXPECT_TRUE(waitFor([&] {
        for (const QJsonObject &c : requests(kChat))
            if (c.value("kind") == "check") return true;
        return false;
    })) << log().toStdString();
}
