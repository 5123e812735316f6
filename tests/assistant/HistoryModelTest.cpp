// The history screen's commands on the model: rows and their actions, asking about past meetings,
// deleting, the share menu and the reload that keeps the screen responsive.
#include "FileSizeLimit.h"
#include "ModelFixture.h"
#include "assistant/SessionMarkdown.h"
#include "platform/AtomicFile.h"
#include "store/Log.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <unistd.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Screenshots are switched off for these tests; the one about the knowledge block switches them on
// again to show that its path takes none.
class HistoryModel : public ModelFixture {
protected:
    HistoryModel() { settings().setIncludeScreenshot(false); }

    // Day and hour, in March 2026 and UTC, decide where the session sorts among the rows. The
    // title is repeated in the transcript line, and the returned copy gives tests the id to
    // compare with.
    MeetingSession saved(const QString &title, int day, const QString &summary = {}, int hour = 9) {
        MeetingSession s;
        s.id = QUuid::createUuid();
        s.title = title;
        s.startedAt = QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::UTC);
        s.endedAt = s.startedAt.addSecs(1800);
        s.summary = summary;
        s.lines = {{QUuid::createUuid(), "Them", title + " was discussed", s.startedAt, std::nullopt}};
        EXPECT_TRUE(sessions.save(s));
        return s;
    }

    // Three meetings, one saved last though it started first; two mention the budget.
    void threeMeetings() {
        // With no query the rows run by start: budget, launch, hiring. The query "budget" gives
        // the ask row, then the review found by its title, then hiring found by its summary.
        launch = saved("Launch plan", 2);
        budget = saved("Budget review", 3);
        hiring = saved("Hiring", 1, "We kept the budget flat.");
    }

    bool reloaded() {
        return waitFor([&] { return !sessions.isReloading(); });
    }

    MeetingSession launch, budget, hiring;
};

} // namespace

// Return goes through ask(), which trims first; a click passes the field's text as it is.
TEST_F(HistoryModel, TheSelectedRowAsksAboutMeetingsOpensASessionOrDoesNothing) {
    settings().setSaveChats(false); // the answers would join the rows
    threeMeetings();
    enum class Path { Click, Enter };
    struct Case {
        QString query;
        int selection;
        QString asked; // click path; the Enter path asks the trimmed text
        const MeetingSession *opened;
    };
    // For "budget" row 0 asks, 1 and 2 open sessions, and 3 is past the end. Empty or blank text
    // has no ask row, so every session moves up by one and hiring is row 2. " nowhere " matches
    // nothing and has the ask row alone, so row 1 is already past the end.
    const QList<Case> cases = {
        {"  budget  ", 0, "  budget  ", nullptr},
        {"  budget  ", 1, {}, &budget},
        {"  budget  ", 2, {}, &hiring},
        {"  budget  ", 3, {}, nullptr},
        {"", 0, {}, &budget},
        {"\t", 2, {}, &hiring},
        {"", 3, {}, nullptr},
        {" nowhere ", 1, {}, nullptr},
    };
    for (const Path path : {Path::Click, Path::Enter}) {
        for (const Case &c : cases) {
            const std::string label = (path == Path::Click ? "click '" : "enter '") + c.query.toStdString() +
                                      "' row " + std::to_string(c.selection);
            // Each case gets its own model, because an earlier case may have left turns, another
            // screen or an emptied question.
            AssistantModel &m = makeModel();
            m.setScreen(OverlayScreen::history());
            m.setQuestion(c.query);
            m.setHistorySelection(c.selection);
            // The recorded requests outlive the models, so a case compares with the count at its
            // start instead of with zero.
            const qsizetype before = answers().size();
            if (path == Path::Click)
                m.openHistorySelection(m.question());
            else
                m.ask(m.question());
            if (!c.asked.isEmpty()) {
                const QString asked = path == Path::Click ? c.asked : c.asked.trimmed();
                // The asserts on the turn and request counts come before the indexing that relies
                // on them. Asking also moves to the chat and empties the field, as opening a
                // session does.
                ASSERT_TRUE(waitFor([&] { return !m.isBusy(); })) << label;
                ASSERT_EQ(m.turns().size(), 1) << label;
                EXPECT_EQ(m.turns()[0].question, asked) << label;
                EXPECT_EQ(m.screen(), OverlayScreen::chat()) << label;
                EXPECT_EQ(m.question(), "") << label;
                ASSERT_EQ(answers().size(), before + 1) << label;
                EXPECT_TRUE(messagesOf(answers().last()).last().endsWith("Request: " + asked + " | -"))
                    << label;
            } else if (c.opened) {
                EXPECT_EQ(m.screen(), OverlayScreen::session(c.opened->id, false)) << label;
                EXPECT_EQ(m.question(), "") << label;
            } else {
                // A selection past the last row leaves both the screen and the typed text alone,
                // untrimmed spaces included.
                EXPECT_EQ(m.screen(), OverlayScreen::history()) << label;
                EXPECT_EQ(m.question(), c.query) << label;
            }
            if (c.asked.isEmpty()) {
                EXPECT_TRUE(m.turns().isEmpty()) << label;
                EXPECT_EQ(answers().size(), before) << label;
            }
            EXPECT_TRUE(events.isEmpty()) << label;
        }
    }
}

// Selection is a row index that counts the ask row, so its upper bound depends on the query as
// well as on the store.
TEST_F(HistoryModel, ArrowsClampToTheRowsAndRowsFollowTheStore) {
    AssistantModel &m = makeModel(false);
    m.setScreen(OverlayScreen::history());
    // Moving without rows must leave 0 rather than clamp to a last row of -1.
    m.moveHistorySelection(1); // no rows
    EXPECT_EQ(m.historySelection(), 0);

    threeMeetings();
    m.setQuestion("budget");
    // The first two presses reach row 2 and the other three stay there. Going up three times then
    // passes 1 and 0 and stays at 0.
    for (int i = 0; i < 5; ++i)
        m.moveHistorySelection(1);
    EXPECT_EQ(m.historySelection(), 2); // ask row and two sessions
    m.moveHistorySelection(-1);
    m.moveHistorySelection(-1);
    m.moveHistorySelection(-1);
    EXPECT_EQ(m.historySelection(), 0);

    // A change of the store is seen at once, though rows are kept between presses.
    const History::Rows before = m.historyRows("budget");
    const MeetingSession extra = saved("Budget, again", 4);
    // The query differs from the earlier one only in its outer blanks, so it must give the same
    // search. The added meeting of 4 March is newer than the review of the 3rd and takes the first
    // place.
    const History::Rows after = m.historyRows(" budget\t");
    ASSERT_EQ(after.sessions.size(), before.sessions.size() + 1);
    EXPECT_EQ(after.sessions[0].id, extra.id);
    EXPECT_TRUE(sessions.deleteSession(extra.id).ok());
    EXPECT_EQ(m.historyRows("budget").sessions.size(), before.sessions.size());
}

TEST_F(HistoryModel, AskingAboutMeetingsSendsTheKnowledgeBlockAndNoPicture) {
    settings().setIncludeScreenshot(true);
    AssistantModel &m = makeModel();
    // With nothing saved the question is refused with an error status, and neither a turn nor a
    // request comes of it.
    m.askAboutMeetings("What did we decide?");
    EXPECT_EQ(m.status(), "No saved sessions yet.");
    EXPECT_TRUE(m.statusIsError());
    EXPECT_TRUE(m.turns().isEmpty());
    EXPECT_TRUE(answers().isEmpty());

    threeMeetings();
    // The expected block is built before the question goes out, since an answered chat may itself
    // be saved as a session and change it.
    const QString context =
        "Answer using the user's past meetings below. Cite the meeting title and date.\n" +
        sessions.knowledgeBlock(60000);
    m.setScreen(OverlayScreen::history());
    m.askAboutMeetings("What did we decide?");
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
    ASSERT_TRUE(waitFor([&] { return !m.isBusy(); }));
    EXPECT_EQ(m.status(), "");
    ASSERT_EQ(m.turns().size(), 1);
    EXPECT_EQ(m.turns()[0].question, "What did we decide?");
    EXPECT_FALSE(m.turns()[0].answer.isEmpty());
    // The setting for screenshots is on in this test, so an empty list shows that questions about
    // meetings skip the capture.
    EXPECT_TRUE(screen.captures.isEmpty());
    ASSERT_EQ(answers().size(), 1);
    EXPECT_TRUE(checks().isEmpty());
    // The user message opens with the instruction and the meetings and closes with the request;
    // checking both ends leaves what lies between them open.
    const QString user = messagesOf(answers()[0]).last();
    EXPECT_TRUE(user.startsWith("user | " + context)) << user.toStdString();
    EXPECT_TRUE(user.endsWith("Request: What did we decide? | -")) << user.toStdString();
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(HistoryModel, AChatTheDiskRefusesKeepsItsFileAndSaysSo) {
    AssistantModel &m = makeModel();
    ASSERT_TRUE(askAndWait("First question"));
    ASSERT_EQ(sessions.sessions().size(), 1);
    // The first save must have reached the disk before its bytes are read, or the comparison at
    // the end would have no firm starting point.
    sessions.waitForWrites();
    QFile file(sessions.fileFor(sessions.sessions()[0].id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        // The limit equals the size of the saved chat. A record with a second turn is longer, so
        // the new write can't fit. The write has to finish inside this scope, while the limit
        // still holds.
        test::FileSizeLimit full(before.size());
        ASSERT_TRUE(askAndWait("A follow-up question"));
        sessions.waitForWrites();
    }
    ASSERT_TRUE(waitFor([&] { return !sessions.isWriting(); }));
    EXPECT_EQ(m.status(), "Couldn't save the chat.");
    EXPECT_TRUE(m.statusIsError());
    // The refused write must not have cut or partly replaced the earlier record: the file still
    // holds the same bytes.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(HistoryModel, ASessionWhoseFileStaysIsKeptAndTheUserToldWhy) {
    AssistantModel &m = makeModel();
    const MeetingSession standup = saved("Standup", 1);
    m.setScreen(OverlayScreen::session(standup.id, false));
    // Something at the file's name that no one can remove as a file.
    ASSERT_TRUE(QFile::remove(sessions.fileFor(standup.id)));
    // A directory with something in it now bears the session's file name, so removing it as a file
    // fails with the system's "Is a directory", which the status passes on.
    ASSERT_TRUE(QDir().mkpath(sessions.fileFor(standup.id) + "/x"));
    m.deleteSession(standup.id);
    EXPECT_EQ(m.status(), "Couldn't delete the session: Is a directory");
    EXPECT_TRUE(m.statusIsError());
    // The session stays in the list and on the screen when its file can't be removed; the list
    // would otherwise disagree with the disk.
    EXPECT_TRUE(sessions.session(standup.id));
    EXPECT_EQ(m.screen(), OverlayScreen::session(standup.id, false));
}

TEST_F(HistoryModel, DeletingTheSavedChatStartsANewOneDeletingAnotherShowsTheHistory) {
    AssistantModel &m = makeModel();
    ASSERT_TRUE(askAndWait("First question"));
    ASSERT_EQ(sessions.sessions().size(), 1);
    const QUuid chat = sessions.sessions()[0].id;
    const MeetingSession other = saved("Standup", 1);

    // This session isn't the one the running chat is saved under, so deleting it must not cut the
    // chat off from its record. The second question still adds to the same id and makes two turns.
    m.deleteSession(other.id);
    EXPECT_FALSE(QFile::exists(sessions.fileFor(other.id)));
    EXPECT_EQ(m.screen(), OverlayScreen::history());
    // Deleting leads to the history, so a reload may be under way; the test waits for it before it
    // asks and counts sessions again.
    ASSERT_TRUE(reloaded());
    m.setScreen(OverlayScreen::chat());
    ASSERT_TRUE(askAndWait("Second question"));
    ASSERT_EQ(sessions.sessions().size(), 1);
    EXPECT_EQ(sessions.sessions()[0].id, chat); // the chat gathers on
    EXPECT_EQ(sessions.sessions()[0].chat.size(), 2);

    // Here the chat's own record goes. The model has to give up that id, or the third question
    // would bring the deleted session back. A fresh id holding a single turn shows that the old
    // turns didn't come along.
    m.deleteSession(chat);
    EXPECT_FALSE(QFile::exists(sessions.fileFor(chat)));
    ASSERT_TRUE(reloaded());
    m.setScreen(OverlayScreen::chat());
    ASSERT_TRUE(askAndWait("Third question"));
    ASSERT_EQ(sessions.sessions().size(), 1);
    const MeetingSession fresh = sessions.sessions()[0];
    EXPECT_NE(fresh.id, chat);
    EXPECT_EQ(fresh.chat.size(), 1);
    sessions.waitForWrites();
    EXPECT_TRUE(QFile::exists(sessions.fileFor(fresh.id)));
}

TEST_F(HistoryModel, OpeningShowsTheListAtOnceAndTheFreshOneKeepsTheSelectedSession) {
    threeMeetings();
    AssistantModel &m = makeModel(false);
    // Text left in the field would filter the history, so opening has to clear it along with the
    // selection.
    m.setQuestion("leftover");
    m.openHistory();
    EXPECT_EQ(m.screen(), OverlayScreen::history());
    EXPECT_EQ(m.question(), "");
    EXPECT_EQ(m.historySelection(), 0);
    EXPECT_EQ(m.historyRows("").sessions.size(), 3); // the list in memory, while the folder is read
    ASSERT_TRUE(reloaded());

    // The hiring row is selected; meanwhile a newer meeting lands on disk from elsewhere and an
    // older one is saved while the folder is read.
    m.setHistorySelection(2);
    ASSERT_EQ(m.historyRows("").sessions[2].id, hiring.id);
    MeetingSession outside;
    outside.id = QUuid::createUuid();
    outside.title = "Written elsewhere";
    outside.startedAt = QDateTime(QDate(2026, 3, 9), QTime(9, 0), Qt::UTC);
    // The file is written past the store, which can learn of it only by reading the folder. The
    // helper gets the path relative to the test's home.
    home.writeFile(QDir(home.root()).relativeFilePath(sessions.fileFor(outside.id)),
                   QJsonDocument(outside.toJson()).toJson());
    sessions.reloadInBackground();
    // Saved after the read has begun, this session must survive the arrival of the read's result.
    // Its start at 08:00 is an hour before hiring's, so it sorts below it.
    const MeetingSession meanwhile = saved("Saved meanwhile", 1, {}, 8);
    ASSERT_TRUE(reloaded());
    const History::Rows rows = m.historyRows("");
    ASSERT_EQ(rows.sessions.size(), 5);
    EXPECT_EQ(rows.sessions[0].id, outside.id);
    // The selection follows the session, not the row number. The newer outside meeting pushes
    // hiring from 2 to 3, while the one saved meanwhile lands below it at 4.
    EXPECT_EQ(m.historySelection(), 3);
    EXPECT_EQ(rows.sessions[3].id, hiring.id);
    EXPECT_TRUE(std::any_of(rows.sessions.cbegin(), rows.sessions.cend(),
                            [&](const MeetingSession &s) { return s.id == meanwhile.id; }));

    // A selected session gone from disk leaves the selection at the top.
    QFile::remove(sessions.fileFor(hiring.id));
    sessions.reloadInBackground();
    ASSERT_TRUE(reloaded());
    EXPECT_EQ(m.historySelection(), 0);
}

// During a meeting the live session's record is on disk but not in the list: the read that opening
// starts puts it on top after the history shows. The first row stays selected unless the user moved.
TEST_F(HistoryModel, AReadFinishingAfterOpeningKeepsTheFirstRowUnlessTheUserMoved) {
    threeMeetings();
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved down before the read finished" : "untouched");
        AssistantModel &m = makeModel(false);
        MeetingSession live;
        live.id = QUuid::createUuid();
        live.title = "Live standup";
        live.startedAt = clock.now();
        live.lines = {{QUuid::createUuid(), "Them", "We ship Friday", clock.now(), std::nullopt}};
        AssistantModelPeer::startSession(m, live);
        // The checkpoint's future is waited for, so the record is on disk before the history opens
        // and the read can find it.
        AssistantModelPeer::checkpoint(m).waitForFinished();
        ASSERT_TRUE(QFile::exists(sessions.fileFor(live.id)));
        // This is the list from before the read; the check below it proves that the live session
        // arrives through the read alone. In the second pass it also holds the first pass's live
        // meeting.
        const QList<MeetingSession> before = m.historyRows("").sessions;
        ASSERT_FALSE(std::any_of(before.cbegin(), before.cend(),
                                 [&](const MeetingSession &s) { return s.id == live.id; }));

        m.openHistory();
        // If the read were already over here, the move below would come too late and the test
        // would prove nothing.
        ASSERT_TRUE(sessions.isReloading());
        if (moved) m.moveHistorySelection(1);
        ASSERT_TRUE(reloaded());
        const History::Rows rows = m.historyRows("");
        ASSERT_EQ(rows.sessions.value(0).id, live.id);
        if (moved) {
            // The user's own choice follows its session down.
            ASSERT_LT(m.historySelection(), rows.sessions.size());
            // The move chose row 1 of the old list. The live session comes in above it, so the
            // same session is now at row 2.
            EXPECT_EQ(rows.sessions[m.historySelection()].id, before[1].id);
        } else {
            EXPECT_EQ(m.historySelection(), 0);
            // Return on the untouched first row opens the live session that has just arrived, not
            // the one that was on top when the history appeared.
            m.openHistorySelection("");
            EXPECT_EQ(m.screen(), OverlayScreen::session(live.id, false));
        }
        model.reset();
        // The second pass's meeting starts a minute later, so it sorts above the first pass's,
        // which is still among the saved sessions.
        clock.advance(60 * 1000);
    }
}

// The session's title contains a slash, which a file name can't hold, so the name proposed for it
// has to differ from the title.
class HistoryShare : public HistoryModel {
protected:
    HistoryShare() { menuSession = saved("Q1/Q2 plan", 3, "Ship in May."); }
    // Pops the share menu without showing it and returns its items.
    QList<QAction *> popShare(AssistantModel &m, const MeetingSession &s) {
        QMenu *shown = nullptr;
        // The presenter writes to a local variable and is good only while share() runs. Each call
        // sets it anew, so tests should open the menu through this helper and not through share()
        // directly.
        m.presentMenu = [&](QMenu &menu) { shown = &menu; };
        m.share(s);
        // An empty list means that no menu was presented, so a test that goes on to index the
        // items should check the size first.
        return shown ? shown->actions() : QList<QAction *>{};
    }
    // Flushing first brings pending entries into the file. A log that can't be opened reads as
    // empty text, so a check for an entry then fails.
    QString logText() {
        Log::flush();
        QFile log(paths.logFile());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    MeetingSession menuSession;
};

TEST_F(HistoryShare, TheMenuCopiesOrSavesTheSessionsMarkdown) {
    AssistantModel &m = makeModel(false);
    QList<QAction *> items = popShare(m, menuSession);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), "Copy as Markdown");
    EXPECT_EQ(items[1]->text(), QString::fromUtf8("Save as Markdown\u2026"));

    const QString markdown = SessionMarkdown::text(menuSession);
    EXPECT_EQ(AssistantModel::markdown(menuSession), markdown);
    // A known text on the clipboard makes sure that the later match comes from the menu item.
    QGuiApplication::clipboard()->setText("before");
    items[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), markdown);

    QStringList proposed;
    QString answer = home.root() + "/exports/plan.md";
    m.onChooseMarkdownFile = [&](const QString &name, const std::function<void(const QString &)> &chosen) {
        proposed << name;
        chosen(answer);
    };
    items[1]->trigger();
    EXPECT_EQ(proposed, QStringList{"Q1-Q2 plan.md"});
    QFile file(answer);
    // The write runs in the background, so the file is waited for. Reading it as soon as it exists
    // relies on it appearing under its name only when complete.
    ASSERT_TRUE(waitFor([&] { return file.exists(); }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), markdown);
    EXPECT_EQ(m.status(), "");

    // Cancelled: nothing written, nothing said.
    answer.clear();
    items[1]->trigger();
    // The second entry shows that the item did ask for a file again, so the silence comes from the
    // empty answer.
    EXPECT_EQ(proposed.size(), 2);
    EXPECT_EQ(m.status(), "");

    // A 300-byte title is proposed cut.
    MeetingSession long_ = menuSession;
    long_.title = QString(300, u'x');
    popShare(m, long_)[1]->trigger();
    EXPECT_EQ(proposed.last(), QString(200, u'x') + ".md");
}

TEST_F(HistoryShare, AFileThatCannotBeWrittenIsReportedAndLogged) {
    AssistantModel &m = makeModel(false);
    // A folder nobody may write into; the superuser may write anywhere but in /proc.
    QString folder = "/proc";
    // The superuser passes over permission bits, so a read-only folder would stop nothing for it;
    // other users get a folder with read and enter rights only.
    if (::geteuid() != 0) {
        folder = home.root() + "/read-only";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    }
    const QString path = folder + "/plan.md";
    m.onChooseMarkdownFile = [&](const QString &, const std::function<void(const QString &)> &chosen) {
        chosen(path);
    };
    popShare(m, menuSession)[1]->trigger();
    // The failure comes back later from the background write, and the status is empty until then.
    ASSERT_TRUE(waitFor([&] { return !m.status().isEmpty(); }));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(m.status().startsWith("Couldn't save the file: ")) << m.status().toStdString();
    // The text has to go on after the prefix: the reason must be there, whatever its wording on
    // the system.
    EXPECT_TRUE(m.status().size() > QString("Couldn't save the file: ").size());
    EXPECT_TRUE(m.statusIsError());
    EXPECT_TRUE(logText().contains("markdown not saved: ")) << logText().toStdString();
}

// A durable write waits for the disk, seconds on a slow one: the window never waits with it.
TEST_F(HistoryShare, SavingAsMarkdownWaitsForNoDiskOnTheGuiThread) {
    AssistantModel &m = makeModel(false);
    QSemaphore disk;
    // The flag is atomic because the writing thread sets it and the test's thread reads it.
    std::atomic<bool> onGuiThread = false;
    // This replaces the real export writer and returns an error text, empty on success. The wait
    // is bounded at 20 seconds: a write that ran on the GUI thread would time out, return its
    // error and leave no file, so the test fails instead of hanging.
    m.writeExport = [&](const QString &path, const QByteArray &bytes) {
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!disk.tryAcquire(1, 20000)) return QStringLiteral("held too long");
        return AtomicFile::write(path, bytes).error;
    };
    const QString path = home.root() + "/plan.md";
    m.onChooseMarkdownFile = [&](const QString &, const std::function<void(const QString &)> &chosen) {
        chosen(path);
    };
    popShare(m, menuSession)[1]->trigger(); // returns while the disk holds the write
    EXPECT_FALSE(QFile::exists(path));
    // Only now may the write go on. The file appears after the thread flag has been set, so
    // finding the file means the flag can be read.
    disk.release();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));
    EXPECT_FALSE(onGuiThread);
    EXPECT_EQ(m.status(), "");
}

TEST_F(HistoryShare, ItemsChosenAfterTheModelIsGoneDoNothing) {
    AssistantModel &m = makeModel(false);
    const QList<QAction *> items = popShare(m, menuSession);
    bool asked = false;
    m.onChooseMarkdownFile = [&](const QString &, const std::function<void(const QString &)> &) {
        asked = true;
    };
    QGuiApplication::clipboard()->setText("before");
    // The menu items outlive the model, so their actions must notice that it is gone. The
    // reference m must not be used from here on, while the local flag is still there for the
    // callback to set.
    model.reset();
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_FALSE(asked);
}
