// Each journey starts the program in a fresh profile, as `make run` does, and uses it as a person
// would: hot keys, clicks and typing, sound into the speakers and the microphone, a second start,
// signals. What it judges is what the windows show and what the service received.
#include "Journey.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class Journeys : public Journey {};

// Where the panel's controls are, in its own coordinates.
const QPoint kSendOrStop{595, 24};

const QStringList kParagraph{"The harbour ferry leaves at seven", "Tickets cost twelve euros each",
                             "Which pier does it depart from"};

QList<QJsonObject> answers(const QList<QJsonObject> &chats) {
    QList<QJsonObject> found;
    for (const QJsonObject &c : chats)
        if (!c.contains("kind")) found.append(c);
    return found;
}

// The highest "moreN" of a slow answer on screen.
int lastPiece(const QString &reading) {
    int last = 0;
    static const QRegularExpression piece("more(\\d+)");
    for (auto it = piece.globalMatch(reading); it.hasNext();)
        last = std::max(last, it.next().captured(1).toInt());
    return last;
}

} // namespace

TEST_F(Journeys, FirstStartSignsInAndStepsThroughTheSetup) {
    start(/*signedOut=*/true);
    ASSERT_TRUE(waitForWindowText({"Sign in to Pevrix"})) << lastReading().toStdString();
    EXPECT_EQ(panel().id, 0u);
    // The browser road: the sign-in page hands its link to a second Pevrix, which passes it on
    // and ends.
    ASSERT_TRUE(key("Return"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(browserStatusFile()); })) << log().toStdString();
    QFile status(browserStatusFile());
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    EXPECT_EQ(status.readAll().trimmed(), "0");
    // The setup follows, signed in; every page is left from the keyboard.
    ASSERT_TRUE(waitForWindowText({"Welcome to Pevrix", "signed in as dev@example.com"}))
        << lastReading().toStdString();
    const struct {
        const char *action; // a key, or a hot key's action
        const char *next;   // what the next page says
    } steps[] = {{"Return", "Let's get you set up"},
                 {"Return", "to get an instant answer"},
                 {"ask", "Hide Pevrix"},
                 {"toggle", "arrow keys"},
                 {"moveUp", "listening in"},
                 {"listen", "wrote your notes"},
                 {"Return", "out of your taskbar"},
                 {"Return", "You're all set"}};
    for (const auto &step : steps) {
        const auto action = HotKeyAction::fromRaw(step.action);
        ASSERT_TRUE(action ? pressHotKey(*action) : key(step.action)) << step.action;
        ASSERT_TRUE(waitForWindowText({step.next})) << step.action << ": " << lastReading().toStdString();
    }
    ASSERT_TRUE(key("Return"));
    // Set up: the setup window goes and the overlay shows.
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; })) << log().toStdString();
    EXPECT_TRUE(waitFor([&] { return waitForWindow(QString(), 0).id == 0; }));
    EXPECT_TRUE(waitForPanelText({"Ask anything"})) << lastReading().toStdString();
    EXPECT_TRUE(requests("/api/v1/desktop/token").size() == 1);
}

TEST_F(Journeys, AskAboutTheScreen) {
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    TextWindow paragraph(kParagraph, {200, 420, 1200, 220});
    ASSERT_TRUE(paragraph.shows());
    xdo({"mousemove", "700", "500"});

    // The ask hot key sends one question holding a screenshot and the paragraph read off it.
    ASSERT_TRUE(pressHotKey(HotKeyAction::ask));
    ASSERT_TRUE(waitForRequests("/api/v1/ai/chat", 1)) << log().toStdString();
    const QJsonObject chat = answers(requests("/api/v1/ai/chat")).value(0);
    EXPECT_TRUE(chat.value("screenshot").toBool());
    for (const QString &line : kParagraph)
        EXPECT_TRUE(chat.value("recognised").toString().contains(line))
            << chat.value("recognised").toString().toStdString();
    // The streamed answer shows in the panel.
    EXPECT_TRUE(waitForPanelText({"Answer: Development answer"})) << lastReading().toStdString();
    EXPECT_EQ(answers(requests("/api/v1/ai/chat")).size(), 1);

    // A slow answer stopped halfway: nothing more arrives.
    ASSERT_TRUE(nextAnswer("slow"));
    ASSERT_TRUE(askTyped("Which pier?"));
    ASSERT_TRUE(waitForPanelText({"more3"}, 20000)) << lastReading().toStdString();
    ASSERT_TRUE(click(panel(), kSendOrStop));
    ASSERT_TRUE(waitForPanelText({"Ask a follow-up"}));
    const int stopped = lastPiece(lastReading());
    // Pieces came every 150 ms: a second more would have brought several.
    EXPECT_FALSE(waitFor([&] { return lastPiece(readPanel()) > stopped + 1; }, 1000))
        << stopped << "\n--\n"
        << lastReading().toStdString();

    // The first exchange is saved as a chat in the profile.
    QJsonObject saved;
    ASSERT_TRUE(waitFor([&] {
        const auto all = sessions();
        saved = all.isEmpty() ? QJsonObject() : all.last();
        return !saved.value("chat").toArray().isEmpty();
    })) << log().toStdString();
    EXPECT_EQ(saved.value("kind").toString(), "chat");
    const QJsonObject turn = saved.value("chat").toArray().first().toObject();
    EXPECT_TRUE(turn.value("answer").toString().contains("Development answer"));
}

TEST_F(Journeys, ASecondStartBringsTheRunningOneForward) {
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    const qint64 pid = pevrixPid();
    // Hidden by its hot key, then started again.
    ASSERT_TRUE(pressHotKey(HotKeyAction::toggle));
    ASSERT_TRUE(waitFor([&] { return panel().id == 0; }));
    TextWindow other({"Another program"}, {300, 30, 900, 300});
    ASSERT_TRUE(other.shows());
    EXPECT_EQ(runProgram(PEVRIX_PROGRAM, {}, 20000, profileEnvironment()), 0);
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    EXPECT_EQ(pevrixPid(), pid);
    // In front of the other program's window.
    EXPECT_TRUE(waitFor([&] {
        const auto stack = Ewmh::clientStacking();
        return !stack.isEmpty() && stack.last() == panel().id;
    })) << "the panel is not on top";
    EXPECT_TRUE(waitForPanelText({"Ask anything"})) << lastReading().toStdString();
}
