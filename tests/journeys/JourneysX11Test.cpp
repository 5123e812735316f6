// Each journey starts the program in a fresh profile, as `make run` does, and uses it as a person
// would: hot keys, clicks and typing, sound into the speakers and the microphone, a second start,
// signals. What it judges is what the windows show and what the service received.
#include "Journey.h"
#include "SmallDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>
#include <csignal>
#include <unistd.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Where the panel's controls are, in its own coordinates, while it is 93 pixels tall (no turns).
const QPoint kSendOrStop{595, 24};
const QPoint kHistory{555, 71};
const QPoint kLogo{27, 71};
// The sidebar's Keyboard Shortcuts entry, in the settings window (its icons keep the recogniser
// from reading the sidebar's words).
const QPoint kShortcutsPage{128, 298};
const QPoint kAiPage{128, 340};

const QString kTranscribe = QStringLiteral("/api/v1/ai/transcribe");
const QString kChat = QStringLiteral("/api/v1/ai/chat");

const QStringList kParagraph{"The harbour ferry leaves at seven", "Tickets cost twelve euros each",
                             "Which pier does it depart from"};

// The program's second opinion of an answer, once it has asked for it.
bool checked(const QList<QJsonObject> &chats) {
    return std::any_of(chats.begin(), chats.end(),
                       [](const QJsonObject &c) { return c.value("kind") == "check"; });
}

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

QList<QJsonObject> notesRequests(const QList<QJsonObject> &chats) {
    QList<QJsonObject> found;
    for (const QJsonObject &c : chats) {
        const QJsonArray messages = c.value("messages").toArray();
        if (!messages.isEmpty() &&
            messages.last().toObject().value("text").toString().startsWith("Write meeting notes"))
            found.append(c);
    }
    return found;
}

class Journeys : public Journey {
protected:
    // The questions of the saved chats, as their files hold them.
    QStringList savedQuestions() const {
        QStringList asked;
        for (const QJsonObject &s : sessions())
            if (s.value("kind") == "chat")
                for (const QJsonValue &turn : s.value("chat").toArray())
                    asked << turn.toObject().value("question").toString();
        return asked;
    }
    // Chooses the item of the logo's menu `fromBottom` items up (Settings… is the fourth, History
    // the sixth).
    bool logoMenu(int fromBottom) {
        // The logo sits in the bottom bar, however tall the panel grew.
        const QRect at = panel().rect;
        if (!xdo({"mousemove", QString::number(at.x() + kLogo.x()),
                  QString::number(at.y() + at.height() - (93 - kLogo.y())), "click", "3"}))
            return false;
        for (int i = 0; i < fromBottom; ++i)
            if (!key("Up")) return false;
        return key("Return");
    }
    AppWindow openSettings() { return logoMenu(4) ? waitForWindow("Settings") : AppWindow{}; }

    // Starts the program and a meeting by hot key, says `mine` into the microphone and then
    // `theirs` through the speakers; the service's transcriptions of the two, once both show in
    // the panel (fewer when one did not come).
    QStringList meetingOfTwoLines(const QString &mine, const QString &theirs) {
        start();
        if (!waitFor([&] { return panel().id != 0; }) || !pressHotKey(HotKeyAction::listen) ||
            !waitFor([&] { return log().contains("mic started") && log().contains("system audio started"); }))
            return {};
        if (!speak("micfeed", mine) || !waitForRequests(kTranscribe, 1) || !speak("spk", theirs) ||
            !waitForRequests(kTranscribe, 2))
            return {};
        const QStringList heard{requests(kTranscribe)[0].value("text").toString(),
                                requests(kTranscribe)[1].value("text").toString()};
        return waitForPanelText(heard) ? heard : QStringList();
    }

    // A meeting of two lines, then the program killed: the file holds the lines, and the next
    // start lists the meeting in the history with them.
    void killedAfterItsFirstLines(bool xClientKilled) {
        const QStringList heard = meetingOfTwoLines("Please note the delivery date is the ninth of May.",
                                                    "The invoice goes out the week before that.");
        ASSERT_EQ(heard.size(), 2) << log().toStdString() << lastReading().toStdString();
        if (xClientKilled) {
            ASSERT_EQ(runProgram("xdotool", {"windowkill", QString::number(panel().id)}), 0);
        } else {
            ASSERT_TRUE(waitFor([&] { return firstSessionLines() == heard; })) << log().toStdString();
            ASSERT_EQ(::kill(pid_t(pevrixPid()), SIGKILL), 0);
        }
        ASSERT_TRUE(waitFor([&] { return !running(); })) << "still running";
        // One record, and nothing half written beside it.
        ASSERT_EQ(QDir(appFolder() + "/sessions").entryList(QDir::Files).size(), 1) << log().toStdString();
        EXPECT_EQ(firstSessionLines(), heard);

        start();
        ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
        ASSERT_TRUE(click(panel(), kHistory));
        ASSERT_TRUE(waitForPanelText({"Untitled session"}))
            << lastReading().toStdString()
            << QDir(appFolder() + "/sessions").entryList().join(',').toStdString()
            << QJsonDocument(sessions().value(0)).toJson().toStdString() << log().toStdString();
        const auto row = locate(panel(), "Untitled session");
        ASSERT_TRUE(row) << lastReading().toStdString();
        ASSERT_TRUE(click(panel(), *row));
        // No notes were written: its transcript is one switch away.
        ASSERT_TRUE(waitForPanelText({"Show Transcript"})) << lastReading().toStdString();
        const auto showTranscript = locate(panel(), "Show Transcript");
        ASSERT_TRUE(showTranscript) << lastReading().toStdString();
        ASSERT_TRUE(click(panel(), *showTranscript));
        EXPECT_TRUE(waitForPanelText({heard[0].left(20), heard[1].left(20)})) << lastReading().toStdString();
    }
};

// Takes the microphone away from the sound server and gives it back when done, so the desktop's
// later users find it as they expect.
class MicrophoneUnplugged {
public:
    MicrophoneUnplugged() {
        QProcess list;
        list.start("pactl", {"list", "short", "modules"});
        list.waitForFinished(10000);
        for (const QByteArray &line : list.readAllStandardOutput().split('\n'))
            if (line.contains("module-remap-source") && line.contains("source_name=fakemic"))
                m_module = QString::fromUtf8(line.split('\t').value(0));
        m_unplugged = !m_module.isEmpty() && runProgram("pactl", {"unload-module", m_module}) == 0;
    }
    ~MicrophoneUnplugged() {
        if (!m_unplugged) return;
        runProgram("pactl",
                   {"load-module", "module-remap-source", "source_name=fakemic", "master=micfeed.monitor",
                    "source_properties=device.description=Fake-microphone"});
        runProgram("pactl", {"set-default-source", "fakemic"});
    }
    bool unplugged() const { return m_unplugged; }

private:
    QString m_module;
    bool m_unplugged = false;
};

} // namespace

TEST_F(Journeys, FirstStartSignsInAndStepsThroughTheSetup) {
    start(/*signedOut=*/true);
    ASSERT_TRUE(waitForWindowText({"Sign in to Pevrix"})) << lastReading().toStdString();
    EXPECT_EQ(panel().id, 0u);
    // The browser road: the sign-in page hands its link to a second Pevrix, which passes it on
    // and ends.
    ASSERT_TRUE(key("Return"));
    // The browser's shell makes the file before it writes the status line into it.
    QByteArray status;
    ASSERT_TRUE(waitFor([&] {
        QFile f(browserStatusFile());
        return f.open(QIODevice::ReadOnly) && (status = f.readAll()).endsWith('\n');
    })) << log().toStdString();
    EXPECT_EQ(status.trimmed(), "0");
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
                 {"moveUp", "now listening"},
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
    ASSERT_TRUE(waitFor([&] { return !answers(requests(kChat)).isEmpty(); })) << log().toStdString();
    const QJsonObject chat = answers(requests(kChat)).value(0);
    EXPECT_TRUE(chat.value("screenshot").toBool());
    for (const QString &line : kParagraph)
        EXPECT_TRUE(chat.value("recognised").toString().contains(line))
            << chat.value("recognised").toString().toStdString();
    // The streamed answer shows in the panel, checked a second time.
    ASSERT_TRUE(waitFor([&] { return checked(requests(kChat)); })) << log().toStdString();
    EXPECT_TRUE(waitForPanelText({"Answer: Development answer", "Double-checked"}))
        << lastReading().toStdString();
    EXPECT_EQ(answers(requests(kChat)).size(), 1);

    // A slow answer stopped halfway: nothing more arrives.
    ASSERT_TRUE(nextAnswer("slow"));
    ASSERT_TRUE(askTyped("Which pier?"));
    ASSERT_TRUE(waitForPanelText({"more3"})) << lastReading().toStdString();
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
    EXPECT_EQ(runProgram(PEVRIX_PROGRAM, {}, kWaitMs, profileEnvironment()), 0);
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    EXPECT_EQ(pevrixPid(), pid);
    // In front of the other program's window.
    EXPECT_TRUE(waitFor([&] {
        const auto stack = Ewmh::clientStacking();
        return !stack.isEmpty() && stack.last() == panel().id;
    })) << "the panel is not on top";
    EXPECT_TRUE(waitForPanelText({"Ask anything"})) << lastReading().toStdString();
}

TEST_F(Journeys, AMeetingIsTranscribedSummarisedAndKept) {
    // One sentence from the microphone, then one from the other side through the speakers.
    const QStringList heard =
        meetingOfTwoLines("Good morning everyone, thanks for coming to the meeting today.",
                          "Happy to be here, let us look at the numbers.");
    ASSERT_EQ(heard.size(), 2) << log().toStdString() << lastReading().toStdString();
    const QString &mine = heard[0], &theirs = heard[1];
    // Both lines show, with the speakers' labels, in the order they were said (the recogniser
    // reads a label beside its line or apart from it; which line is whose the saved session
    // tells below).
    ASSERT_TRUE(waitForPanelText({"You", "Them", mine, theirs})) << lastReading().toStdString();
    EXPECT_LT(lastReading().indexOf(mine.left(10)), lastReading().indexOf(theirs.left(10)));

    // Stopped: the notes are asked for and the session is kept with its lines and notes.
    ASSERT_TRUE(pressHotKey(HotKeyAction::listen));
    ASSERT_TRUE(waitFor([&] { return notesRequests(requests(kChat)).size() == 1; })) << log().toStdString();
    QJsonObject session;
    ASSERT_TRUE(waitFor([&] {
        session = sessions().value(0);
        return !session.value("summary").toString().isEmpty();
    })) << log().toStdString();
    ASSERT_EQ(sessions().size(), 1);
    const QJsonArray lines = session.value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toObject().value("speaker").toString(), "You");
    EXPECT_EQ(lines[0].toObject().value("text").toString(), mine);
    EXPECT_EQ(lines[1].toObject().value("speaker").toString(), "Them");
    EXPECT_EQ(lines[1].toObject().value("text").toString(), theirs);

    // Once its notes are saved the stopped meeting shows on its own page, which the program opens
    // after the file is written: nothing is clicked until the page shows whole, or the click may
    // land on the page's footer while the panel still has its former height.
    const QString title = session.value("title").toString();
    ASSERT_TRUE(waitForPanelText({title, "Key takeaways", "Resume session"})) << title.toStdString() << "\n"
                                                                              << lastReading().toStdString();
    // The history lists it, and it opens on its own page from there.
    ASSERT_TRUE(logoMenu(6));
    ASSERT_TRUE(waitForPanelText({title, "New chat"})) << title.toStdString() << "\n"
                                                       << lastReading().toStdString();
    const auto row = locate(panel(), title);
    ASSERT_TRUE(row) << lastReading().toStdString();
    ASSERT_TRUE(click(panel(), *row));
    EXPECT_TRUE(waitForPanelText({title, "Key takeaways", "Keep the development service"}))
        << lastReading().toStdString();
}

TEST_F(Journeys, QuittingDuringAMeetingKeepsItsLines) {
    const QStringList heard = meetingOfTwoLines("Let us begin with the first item on the agenda.",
                                                "The first item is the budget for next year.");
    ASSERT_EQ(heard.size(), 2) << log().toStdString() << lastReading().toStdString();
    const QString &first = heard[0], &second = heard[1];

    EXPECT_TRUE(terminate(5000)) << "still running 5 s after SIGTERM";
    const QList<QJsonObject> saved = sessions();
    ASSERT_EQ(saved.size(), 1) << log().toStdString();
    const QJsonArray lines = saved[0].value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].toObject().value("text").toString(), first);
    EXPECT_EQ(lines[1].toObject().value("text").toString(), second);

    // Started again, the history holds it.
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    ASSERT_TRUE(click(panel(), kHistory));
    // Stopped by the quit, before any notes: it has no title of its own.
    EXPECT_TRUE(saved[0].value("title").toString().isEmpty() ||
                saved[0].value("title").toString() == "Meeting");
    ASSERT_TRUE(waitForPanelText({"Untitled session"})) << lastReading().toStdString();
}

// SIGKILL leaves only what was written as the meeting went; a killed X client makes Qt end the
// process with exit(), past any quit, and the meeting is saved on the way out.
TEST_F(Journeys, AMeetingKilledAfterItsFirstLinesIsKept) {
    killedAfterItsFirstLines(false);
}

TEST_F(Journeys, AMeetingWhoseXClientIsKilledIsKept) {
    killedAfterItsFirstLines(true);
}

TEST_F(Journeys, AMeetingStoppedOnAFullDiskIsSavedWhenSpaceCameBackBeforeTheQuit) {
    SmallDataFolder data(appFolder());
    ASSERT_TRUE(data.ready()) << "no small file system could be mounted";
    QStringList heard =
        meetingOfTwoLines("The warehouse opens at eight on Mondays.", "The loading dock closes at four.");
    ASSERT_EQ(heard.size(), 2) << log().toStdString() << lastReading().toStdString();
    ASSERT_TRUE(waitFor([&] { return firstSessionLines() == heard; })) << log().toStdString();

    // The disk fills; one more line is said, then the meeting is stopped.
    ASSERT_TRUE(data.fill());
    ASSERT_TRUE(speak("micfeed", "Remember to bring the signed delivery notes."));
    ASSERT_TRUE(waitForRequests(kTranscribe, 3));
    heard << requests(kTranscribe)[2].value("text").toString();
    ASSERT_TRUE(waitForPanelText({heard[2].left(20)})) << lastReading().toStdString();
    ASSERT_TRUE(pressHotKey(HotKeyAction::listen));
    ASSERT_TRUE(waitForPanelText({"Couldn't save the session."})) << lastReading().toStdString();

    // Space comes back, and the program is quit as usual.
    data.free();
    EXPECT_TRUE(terminate(10000)) << "still running 10 s after SIGTERM";
    EXPECT_EQ(firstSessionLines().join('\n').toStdString(), heard.join('\n').toStdString())
        << log().toStdString();

    // The next start lists it with every line said before the stop.
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    ASSERT_TRUE(click(panel(), kHistory));
    // Notes may have come once a later try saved it: it is listed by its own title then.
    const QString title = sessions().value(0).value("title").toString();
    const QString shown = title.isEmpty() ? "Untitled session" : title;
    ASSERT_TRUE(waitForPanelText({shown})) << lastReading().toStdString();
    const auto row = locate(panel(), shown);
    ASSERT_TRUE(row) << lastReading().toStdString();
    ASSERT_TRUE(click(panel(), *row));
    if (title.isEmpty()) {
        ASSERT_TRUE(waitForPanelText({"Show Transcript"})) << lastReading().toStdString();
        const auto showTranscript = locate(panel(), "Show Transcript");
        ASSERT_TRUE(showTranscript) << lastReading().toStdString();
        ASSERT_TRUE(click(panel(), *showTranscript));
        EXPECT_TRUE(waitForPanelText({heard[0].left(20), heard[1].left(20), heard[2].left(20)}))
            << lastReading().toStdString();
    }
}

// A chat on a full disk: its answers stay in the program, shown unsaved, reach the file once space
// comes back, and an exchange the disk still refuses at quit is named then.
TEST_F(Journeys, AChatOnAFullDiskIsKeptAndWrittenWhenSpaceReturns) {
    SmallDataFolder data(appFolder());
    ASSERT_TRUE(data.ready()) << "no small file system could be mounted";
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    ASSERT_TRUE(askTyped("When does the harbour ferry leave"));
    ASSERT_TRUE(waitFor([&] { return savedQuestions().size() == 1; })) << log().toStdString();

    ASSERT_TRUE(data.fill());
    ASSERT_TRUE(askTyped("How much is a ticket"));
    ASSERT_TRUE(waitForPanelText({"Couldn't save the chat."})) << lastReading().toStdString();
    ASSERT_TRUE(logoMenu(6));
    ASSERT_TRUE(waitForPanelText({"Not saved"})) << lastReading().toStdString();
    EXPECT_EQ(savedQuestions().size(), 1);

    // Space comes back: a later try writes the answer, no new question needed.
    data.free();
    ASSERT_TRUE(waitFor([&] { return savedQuestions().size() == 2; })) << log().toStdString();
    EXPECT_EQ(savedQuestions().value(1), "How much is a ticket");

    // Full again for one more exchange, and the program quits before space returns.
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(waitForPanelText({"Ask a follow-up"})) << lastReading().toStdString();
    ASSERT_TRUE(data.fill());
    ASSERT_TRUE(askTyped("Which pier does it leave from"));
    ASSERT_TRUE(waitForPanelText({"Couldn't save the chat."})) << lastReading().toStdString();
    EXPECT_TRUE(terminate(10000)) << "still running 10 s after SIGTERM";
    EXPECT_EQ(savedQuestions().size(), 2);
    EXPECT_TRUE(log().contains("not saved at quit: ")) << log().toStdString();
}

// "Delete all sessions" while a meeting that began after the history was last opened runs: the
// meeting ends, its file goes, and nothing of it is written again, notes included.
TEST_F(Journeys, DeleteAllDuringANewLiveMeetingEndsIt) {
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    ASSERT_TRUE(pressHotKey(HotKeyAction::listen));
    ASSERT_TRUE(waitFor([&] {
        return log().contains("mic started") && log().contains("system audio started");
    })) << log().toStdString();
    ASSERT_TRUE(speak("micfeed", "The boxes go to the second floor."));
    ASSERT_TRUE(waitForRequests(kTranscribe, 1));
    ASSERT_TRUE(waitFor([&] { return firstSessionLines().size() == 1; })) << log().toStdString();

    const AppWindow settings = openSettings();
    ASSERT_NE(settings.id, 0u) << log().toStdString();
    ASSERT_TRUE(click(settings, kAiPage));
    ASSERT_TRUE(xdo({"mousemove", QString::number(settings.rect.center().x() + 150),
                     QString::number(settings.rect.center().y())}));
    std::optional<QPoint> row;
    for (int i = 0; i < 20 && !(row = locate(settings, "Delete all sessions", 3000)); ++i)
        ASSERT_TRUE(xdo({"click", "--repeat", "6", "5"}));
    ASSERT_TRUE(row) << lastReading().toStdString();
    ASSERT_TRUE(click(settings, {settings.rect.width() - 80, row->y()}));
    // The question's default button deletes.
    ASSERT_NE(waitForWindow("Delete all").id, 0u) << log().toStdString();
    ASSERT_TRUE(key("Return"));

    ASSERT_TRUE(waitFor([&] { return sessions().isEmpty(); })) << log().toStdString();
    // Recording has stopped: what is said now is not sent, and no file or notes come back.
    ASSERT_TRUE(speak("micfeed", "Nobody should hear this sentence."));
    EXPECT_FALSE(waitForRequests(kTranscribe, 2, 5000)) << log().toStdString();
    EXPECT_TRUE(sessions().isEmpty()) << log().toStdString();
    EXPECT_TRUE(notesRequests(requests(kChat)).isEmpty());
    EXPECT_TRUE(terminate(10000)) << "still running 10 s after SIGTERM";
    EXPECT_TRUE(sessions().isEmpty()) << log().toStdString();
}

TEST_F(Journeys, SettingsChangesTakeEffectAtOnce) {
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    const QString oldAsk = hotKeyName(HotKeyAction::ask);
    const AppWindow settings = openSettings();
    ASSERT_NE(settings.id, 0u) << log().toStdString();

    // The answer language, further down the general page.
    ASSERT_TRUE(waitForText(settings, {"General"}));
    std::optional<QPoint> row;
    ASSERT_TRUE(xdo({"mousemove", QString::number(settings.rect.center().x() + 150),
                     QString::number(settings.rect.center().y())}));
    // A reading takes seconds on a busy machine: long strides, and a short look at each.
    for (int i = 0; i < 20 && !(row = locate(settings, "Answer language", 3000)); ++i)
        ASSERT_TRUE(xdo({"click", "--repeat", "6", "5"}));
    ASSERT_TRUE(row) << lastReading().toStdString();
    ASSERT_TRUE(click(settings, {settings.rect.width() - 110, row->y() + 8}));
    ASSERT_TRUE(key("ctrl+a") && type("Italian") && key("Tab"));

    // The ask shortcut, recorded anew.
    ASSERT_TRUE(click(settings, kShortcutsPage));
    std::optional<QPoint> askRow;
    ASSERT_TRUE(waitFor([&] { return bool(askRow = locate(settings, "Ask Pevrix about")); }))
        << lastReading().toStdString();
    ASSERT_TRUE(click(settings, {settings.rect.width() - 110, askRow->y()}));
    ASSERT_TRUE(key("ctrl+alt+k"));
    QString newAsk;
    ASSERT_TRUE(waitFor([&] { return (newAsk = hotKeyName(HotKeyAction::ask)) != oldAsk; }));
    EXPECT_TRUE(newAsk.startsWith("ctrl+alt+")) << newAsk.toStdString();

    // The old key does nothing any more; the new one asks, in the new language.
    ASSERT_TRUE(key(oldAsk));
    EXPECT_FALSE(waitForRequests(kChat, 1, 1500));
    ASSERT_TRUE(pressHotKey(HotKeyAction::ask));
    ASSERT_TRUE(waitFor([&] { return !answers(requests(kChat)).isEmpty(); })) << log().toStdString();
    const QJsonArray messages = answers(requests(kChat)).first().value("messages").toArray();
    EXPECT_TRUE(messages.first().toObject().value("text").toString().contains("Always answer in Italian."))
        << messages.first().toObject().value("text").toString().toStdString();
}

TEST_F(Journeys, TheServiceDownThenBack) {
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    // The panel stays where it is through the screenshots and the answers' growing.
    const QPoint at = panel().rect.topLeft();
    stopService();
    ASSERT_TRUE(askTyped("Are you there?"));
    EXPECT_TRUE(waitForPanelText({"Connection refused"})) << lastReading().toStdString();
    EXPECT_EQ(panel().rect.topLeft(), at);
    restartService();
    ASSERT_TRUE(askTyped("And now?"));
    // The streamed answer shows in the panel, checked a second time.
    ASSERT_TRUE(waitFor([&] { return checked(requests(kChat)); })) << log().toStdString();
    EXPECT_TRUE(waitForPanelText({"Answer: Development answer", "Double-checked"}))
        << lastReading().toStdString();
    EXPECT_EQ(answers(requests(kChat)).size(), 1);
    EXPECT_EQ(panel().rect.topLeft(), at);
}

TEST_F(Journeys, TheMicrophoneGoesDuringAMeeting) {
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    ASSERT_TRUE(pressHotKey(HotKeyAction::listen));
    ASSERT_TRUE(waitFor([&] { return log().contains("mic started"); })) << log().toStdString();
    ASSERT_TRUE(speak("micfeed", "Before the microphone goes, one sentence for the record."));
    ASSERT_TRUE(waitForRequests(kTranscribe, 1)) << log().toStdString();
    const QString said = requests(kTranscribe)[0].value("text").toString();
    ASSERT_TRUE(waitForPanelText({said})) << lastReading().toStdString();
    {
        MicrophoneUnplugged unplugged;
        ASSERT_TRUE(unplugged.unplugged());
        EXPECT_TRUE(waitForPanelText({"microphone was disconnected", said})) << lastReading().toStdString();
        EXPECT_FALSE(lastReading().contains("Entity killed")) << "the sound server's words are for the log";
        ASSERT_TRUE(pressHotKey(HotKeyAction::listen));
        QJsonObject session;
        ASSERT_TRUE(waitFor([&] {
            session = sessions().value(0);
            return !session.isEmpty();
        })) << log().toStdString();
        const QJsonArray lines = session.value("lines").toArray();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].toObject().value("text").toString(), said);
    }
}

// The answer's idle time-out is two minutes: the program's clocks run 30 times as fast here.
TEST_F(Journeys, AStalledAnswerTimesOut) {
    ASSERT_TRUE(speedUpClocks(30)) << "the time-faking library (Debian faketime) is missing";
    start();
    ASSERT_TRUE(waitFor([&] { return panel().id != 0; }));
    ASSERT_TRUE(nextAnswer("stall"));
    ASSERT_TRUE(askTyped("Will this arrive?"));
    EXPECT_TRUE(waitForPanelText({"timed out"})) << lastReading().toStdString();
    ASSERT_TRUE(askTyped("And this one?"));
    ASSERT_TRUE(waitForRequests(kChat, 2)) << log().toStdString();
    EXPECT_TRUE(waitForPanelText({"Question: And this one?", "Answer: Development answer"}))
        << lastReading().toStdString();
}
