// The history and saved-session screens driven like a user drives them, over the real model,
// session files on disk and a calendar folder.
#include "HistoryFixture.h"
#include "assistant/SessionMarkdown.h"
#include "overlay/OverlayBars.h"
#include "viewkit/PillButton.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QTimer>

namespace pevrix::test {
namespace {

using Kind = HistoryListRows::Row::Kind;

// Adds nothing to the fixture; the subclass gives these tests a suite name of their own. They feed
// in key presses and clicks, let the view catch up with settle() or waitFor(), and then compare
// the model's state with what the widgets show.
class HistoryView : public HistoryTest {};

// The selection is a number that counts selectable rows, while the list is indexed by row, headers
// included. The test holds the two apart and checks that arrow keys move the first without
// scrolling the second.
TEST_F(HistoryView, TypingSelectsTheAskRowAndTheArrowsMoveTheSelectionWhileTheListStays) {
    const QList<MeetingSession> saved = saveMany(20);
    open();
    openHistory();
    ASSERT_EQ(model->screen(), OverlayScreen::history());

    QTest::keyClicks(view->searchField(), "Sync");
    settle();
    ASSERT_EQ(model->question(), "Sync");
    EXPECT_EQ(model->historySelection(), 0);
    ASSERT_EQ(list().rows().first().kind, Kind::Ask);
    EXPECT_TRUE(list().rows().first().selected);

    // Twelve rows down is past the 480-high body: the selection goes there, the list stays at its top.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(view->searchField(), Qt::Key_Down);
    settle();
    ASSERT_EQ(model->historySelection(), 12);
    // Day headers carry no number, so number 12 sits at a higher row index than 12 and has to be
    // looked up.
    const qsizetype row = list().indexOfNumber(12);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(list().rows()[row].selected);
    EXPECT_FALSE(rowVisible(row));
    EXPECT_EQ(view->body()->verticalScrollBar()->value(), 0);
    // Twelve steps up undo the twelve down and bring the selection back to the ask row, which is
    // still in sight because the list never moved.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(view->searchField(), Qt::Key_Up);
    settle();
    EXPECT_TRUE(rowVisible(0));

    for (int i = 0; i < 12; ++i)
        QTest::keyClick(view->searchField(), Qt::Key_Down);
    // Return acts on the selection even though its row is scrolled out of sight.
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    settle();
    // Number 0 is the ask row, so number 12 is the twelfth match: index 11 in `saved`, whose
    // titles count from 1.
    EXPECT_EQ(model->screen(), OverlayScreen::session(saved[11].id, false));
    EXPECT_EQ(view->sessionPage()->title()->text(), "Sync 12");
}

// During a meeting: a transcript line has just scrolled the caption to its newest, the live
// record is on disk, and the list read on opening puts it on top after the history shows.
TEST_F(HistoryView, OpenedDuringAMeetingTheListStartsAtItsTopOnTheLiveSession) {
    saveMany(20);
    open();
    MeetingSession live;
    live.id = QUuid::createUuid();
    live.title = "Live standup";
    live.startedAt = clock.now();
    AssistantModelPeer::startSession(*model, live);
    settle();
    AssistantModelPeer::accept(*model, "We ship on Friday.", clock.now(), "Them");
    // The checkpoint is written in the background; waiting here makes sure the live session's file
    // is on disk before the history reads the folder.
    AssistantModelPeer::checkpoint(*model).waitForFinished();
    ASSERT_TRUE(QFile::exists(sessions.fileFor(live.id)));
    // The caption has taken the line and asked for its newest; its layout pass is still to come.
    view->syncNow();
    ASSERT_EQ(model->screen(), OverlayScreen::chat());

    openHistory();
    const qsizetype liveRow = rowOf(live.id);
    ASSERT_GE(liveRow, 0);
    // Without search text there is no ask row, so number 0 belongs to the newest session, which is
    // the live one.
    EXPECT_EQ(model->historySelection(), 0);
    EXPECT_TRUE(list().rows()[liveRow].selected);
    // A scroll left over from the caption would show here as a value above 0.
    EXPECT_EQ(view->body()->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(rowVisible(0)) << "the Upcoming header";
    // No arrow key comes first: Return must open the live session from the selection the list
    // starts with.
    QTest::keyClick(view->searchField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model->screen(), OverlayScreen::session(live.id, false));
}

TEST_F(HistoryView, AClickOpensTheNotesAndTheFooterSwitchesToTheTranscript) {
    // A second, older session makes sure the click opens the row that was hit and not simply the
    // one saved first.
    save("Launch plan", clock.now().addSecs(-7200), "# Launch plan\n\n## Decisions\n- Ship Monday", 4);
    const MeetingSession budget = save("Budget review", clock.now().addSecs(-3600), "## Numbers\n- Flat", 3);
    open();
    openHistory();
    const qsizetype row = rowOf(budget.id);
    ASSERT_GE(row, 0);
    clickRow(row);
    // A click moves the selection as well as opening the session, so it matches the clicked row's
    // number.
    EXPECT_EQ(model->historySelection(), list().rows()[row].number);
    ASSERT_EQ(model->screen(), OverlayScreen::session(budget.id, false));
    SessionPage &page = *view->sessionPage();
    ASSERT_TRUE(page.isVisible());
    EXPECT_EQ(view->bottomBar(), view->sessionFooter());
    EXPECT_TRUE(view->toolbar()->isHidden());
    ASSERT_NE(page.notes(), nullptr);
    EXPECT_EQ(page.notes()->text(), "## Numbers\n- Flat");
    // The page holds either the notes or the transcript, and the accessor of the other one is
    // null. The switch below swaps them.
    EXPECT_EQ(page.transcript(), nullptr);

    // Footer buttons are found by their text, so each click also checks the label: the same switch
    // reads Show Transcript over the notes and Show Summary over the transcript.
    ASSERT_TRUE(clickFooter("Show Transcript"));
    ASSERT_EQ(model->screen(), OverlayScreen::session(budget.id, true));
    ASSERT_NE(page.transcript(), nullptr);
    EXPECT_EQ(page.transcript()->count(), 3);
    EXPECT_EQ(page.notes(), nullptr);
    ASSERT_TRUE(clickFooter("Show Summary"));
    EXPECT_EQ(model->screen(), OverlayScreen::session(budget.id, false));

    ASSERT_TRUE(clickFooter("Back"));
    EXPECT_EQ(model->screen(), OverlayScreen::history());
}

TEST_F(HistoryView, AskingAboutMeetingsWithNoSessionsIsAnError) {
    open();
    openHistory();
    QTest::keyClicks(view->searchField(), "budget");
    settle();
    // With text typed and no sessions to match, the ask row is all that remains; the Connect and
    // Empty rows are gone too.
    ASSERT_EQ(list().rows().size(), 1);
    clickRow(0);
    // The question is refused on the spot: the error goes to the status line, the history stays
    // open and chats() remains empty.
    EXPECT_EQ(model->status(), "No saved sessions yet.");
    EXPECT_TRUE(model->statusIsError());
    EXPECT_EQ(model->screen(), OverlayScreen::history());
    EXPECT_TRUE(view->statusLine()->isVisible());
    EXPECT_TRUE(chats().isEmpty());
}

TEST_F(HistoryView, DeleteAsksFirstAndOnlyDeleteRemovesTheFile) {
    const MeetingSession kept = save("Hiring", clock.now().addSecs(-3600), "Notes");
    open();
    model->openSession(kept.id, false);
    settle();
    const QString file = sessions.fileFor(kept.id);
    ASSERT_TRUE(QFile::exists(file));

    // First pass: the scripted dialog answers no, so the file and the open page must both survive.
    modals.confirmAnswer = false;
    ASSERT_TRUE(clickFooter("Delete"));
    // The question may come some time after the click, so the test waits for it to be recorded.
    ASSERT_TRUE(waitFor([&] { return modals.asked.size() == 1; }));
    EXPECT_EQ(modals.asked[0].message, "Delete this session?");
    EXPECT_EQ(modals.asked[0].informative,
              "It's removed from History on this computer. This can't be undone.");
    EXPECT_EQ(modals.asked[0].confirm, "Delete");
    // Gives a deletion started by mistake the time to happen before the file is checked.
    settle();
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(model->screen(), OverlayScreen::session(kept.id, false));

    modals.confirmAnswer = true;
    ASSERT_TRUE(clickFooter("Delete"));
    // After a yes the view returns to the history by itself, and that change of screen is the sign
    // to look at the disk.
    ASSERT_TRUE(waitFor([&] { return model->screen() == OverlayScreen::history(); }));
    settle();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(rowOf(kept.id), -1);
    // It was the one saved session, so the list falls back to its Empty row.
    EXPECT_NE(rowOfKind(Kind::Empty), -1);
}

TEST_F(HistoryView, ChatsAskAboutTheirKindAndShowNoTranscriptSwitch) {
    MeetingSession chat;
    chat.id = QUuid::createUuid();
    chat.title = "Which planet";
    chat.kind = QStringLiteral("chat");
    chat.startedAt = clock.now().addSecs(-600);
    chat.chat = {{"Which planet is red?", "**Mars**"}};
    EXPECT_TRUE(sessions.save(chat));
    open();
    model->openSession(chat.id, false);
    settle();
    QStringList titles;
    for (PlainButton *b : view->sessionFooter()->buttons())
        titles << b->text();
    // Chats get neither the transcript switch nor Resume session, which leaves two of the four
    // buttons a meeting has.
    EXPECT_EQ(titles, QStringList({"Back", "Delete"}));
    ASSERT_TRUE(clickFooter("Delete"));
    ASSERT_TRUE(waitFor([&] { return modals.asked.size() == 1; }));
    EXPECT_EQ(modals.asked[0].message, "Delete this chat?");
}

TEST_F(HistoryView, CopyButtonsPutPlainTextOnTheClipboard) {
    const QString summary = "# Budget review\n\n## Decisions\n- Flat";
    const MeetingSession s = save("Budget review", clock.now().addSecs(-3600), summary);
    open();
    model->openSession(s.id, false);
    settle();
    SessionPage &page = *view->sessionPage();
    ASSERT_NE(page.copyButton(), nullptr);
    EXPECT_EQ(page.copyButton()->text(), "Copy Notes");
    EXPECT_EQ(page.notes()->text(), "## Decisions\n- Flat"); // the title line is not shown…
    QTest::mouseClick(page.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), summary); // …but copied

    // The same page object is reused for the transcript, but its buttons may be new, so
    // copyButton() is asked for again instead of being kept from before.
    model->openSession(s.id, true);
    settle();
    ASSERT_NE(page.copyButton(), nullptr);
    EXPECT_EQ(page.copyButton()->text(), "Copy Transcript");
    QTest::mouseClick(page.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s.transcriptText());
}

TEST_F(HistoryView, ShareSavesMarkdownWhereTheDialogSays) {
    // The slash is deliberate: in a file name it would be read as a folder, so the proposed name
    // below has a dash in its place.
    const MeetingSession s = save("Budget/review", clock.now().addSecs(-3600), "Notes");
    open();
    model->openSession(s.id, false);
    settle();
    const QString path = home.root() + "/exported.md";
    // The scripted save dialog returns this path, which has nothing to do with the name it was
    // offered.
    modals.saveAnswer = path;
    QTest::mouseClick(view->sessionPage()->shareButton(), Qt::LeftButton);
    // The menu is recorded instead of shown, so its actions can be read and triggered directly.
    ASSERT_EQ(modals.menus.size(), 1);
    QStringList titles;
    QAction *save = nullptr;
    for (QAction *a : modals.menus[0]->actions()) {
        titles << a->text();
        if (a->text().startsWith("Save")) save = a;
    }
    EXPECT_EQ(titles, QStringList({"Copy as Markdown", "Save as Markdown\u2026"}));
    ASSERT_NE(save, nullptr);
    save->trigger();
    EXPECT_EQ(modals.proposedNames, QStringList({"Budget-review.md"}));
    QFile written(path);
    ASSERT_TRUE(waitFor([&] { return written.exists(); })); // written off the GUI thread
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), SessionMarkdown::text(s));
}

// The desktop's own save dialog, read and cancelled as it shows; everything else scripted.
class DesktopSaveDialog : public RecordingModals {
public:
    // The real dialog blocks inside its own event loop, so the timer is started first and fires
    // within that loop. Every 10 ms it looks for a visible QFileDialog, notes its folder and
    // rejects it, which lets the call return. The lambda may hold references to the locals because
    // they live until then.
    QString saveFile(QWidget *parent, const QString &title, const QString &folder, const QString &name,
                     const QStringList &filters) override {
        QTimer watch;
        int tries = 0;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                    // Links in the path are resolved here and in the expected value alike, so a
                    // temporary folder reached through a link still compares equal.
                    shownFolder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
                    watch.stop();
                    dialog->reject();
                    return;
                }
            // After 2000 ticks of 10 ms, about 20 seconds, the search gives up. The reason is
            // stored in place of the folder, so the comparison in the test fails with a readable
            // message, and closing the modal widget ends the wait.
            if (++tries < 2000) return;
            shownFolder = "no file dialog showed; the modal widget: " +
                          QString(QApplication::activeModalWidget()
                                      ? QApplication::activeModalWidget()->metaObject()->className()
                                      : "none");
            watch.stop();
            if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        });
        watch.start(10);
        return system->saveFile(parent, title, folder, name, filters);
    }
    std::unique_ptr<Modals> system = makeSystemModals();
    QString shownFolder;
};

TEST_F(HistoryView, SaveAsMarkdownStartsInTheDocumentsFolderElseInTheHome) {
    const MeetingSession s = save("Budget review", clock.now().addSecs(-3600), "Notes");
    open();
    DesktopSaveDialog dialogs;
    view->setModals(dialogs);
    model->openSession(s.id, false);
    settle();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The first pass depends on this folder being absent, so the test stops here if it already
    // exists.
    ASSERT_FALSE(QFileInfo::exists(documents)) << documents.toStdString();
    // The order matters: the folder made in the second pass stays, so the case without it has to
    // run first.
    for (const bool made : {false, true}) {
        SCOPED_TRACE(made ? "with a documents folder" : "without a documents folder");
        if (made) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        // Drops the menu of the previous pass, so index 0 is the one opened by this click.
        dialogs.menus.clear();
        QTest::mouseClick(view->sessionPage()->shareButton(), Qt::LeftButton);
        ASSERT_EQ(dialogs.menus.size(), 1);
        QAction *save = nullptr;
        for (QAction *a : dialogs.menus[0]->actions())
            if (a->text().startsWith("Save")) save = a;
        ASSERT_NE(save, nullptr);
        save->trigger();
        EXPECT_EQ(dialogs.shownFolder, QFileInfo(made ? documents : home.home()).canonicalFilePath());
    }
}

TEST_F(HistoryView, ResumeContinuesTheSessionAndIsGoneWhileListening) {
    const MeetingSession s = save("Standup", clock.now().addSecs(-3600), "Notes");
    open();
    model->openSession(s.id, false);
    settle();
    ASSERT_TRUE(clickFooter("Resume session"));
    ASSERT_TRUE(model->isListening());
    EXPECT_EQ(model->screen(), OverlayScreen::chat());
    // With no running session, value_or() gives an empty one whose id can't match, so the check
    // fails instead of reading an empty optional.
    EXPECT_EQ(AssistantModelPeer::session(*model).value_or(MeetingSession{}).id, s.id);

    model->openSession(s.id, false);
    settle();
    EXPECT_NE(view->sessionFooter()->button("Delete"), nullptr);
    // Opening the same session while it is being recorded keeps Delete but takes Resume session
    // away.
    EXPECT_EQ(view->sessionFooter()->button("Resume session"), nullptr);
    model->stopListening();
}

TEST_F(HistoryView, AnUpcomingMeetingStartsASessionNamedAfterIt) {
    const QDateTime now = clock.now();
    // The first event starts 300 seconds from now, which the row shows as "in 5m". The second is
    // 26 hours away, so the first Meeting row found is the design review.
    writeCalendar({icsEvent("design", now.addSecs(300), now.addSecs(2100), "Design review",
                            {"ATTENDEE;CN=Ann Lee:mailto:ann@example.com"}),
                   icsEvent("later", now.addSecs(26 * 3600), now.addSecs(27 * 3600), "Planning")});
    open();
    // Opening the history reads the calendars beside the sessions.
    openHistory();
    // The calendar is read in the background, so each turn settles the view and looks again until
    // a meeting row appears.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return rowOfKind(Kind::Meeting) >= 0;
    }));
    const qsizetype meeting = rowOfKind(Kind::Meeting);
    ASSERT_GE(meeting, 0);
    EXPECT_EQ(list().rows()[meeting].title, "Design review");
    EXPECT_EQ(list().rows()[meeting].trailing, "in 5m");
    // Once there are events to show, the row offering to connect a calendar is gone.
    EXPECT_EQ(rowOfKind(Kind::Connect), -1);
    clickRow(meeting);
    ASSERT_TRUE(model->isListening());
    EXPECT_EQ(model->screen(), OverlayScreen::chat());
    const auto live = AssistantModelPeer::session(*model);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(live->title, "Design review");
    model->stopListening();
}

TEST_F(HistoryView, ConnectingCreatesTheCalendarFolderAndTheSectionFollowsIt) {
    open();
    openHistory();
    const qsizetype connect = rowOfKind(Kind::Connect);
    ASSERT_GE(connect, 0);
    clickRow(connect);
    // Two separate effects of one click are awaited: the folder is created, and the opener is
    // asked to show it.
    ASSERT_TRUE(waitFor([&] { return QDir(files.calendarsFolder()).exists(); }));
    ASSERT_TRUE(waitFor([&] { return !opener.opened.isEmpty(); }));
    const QDateTime now = clock.now();
    // The event is written after the folder exists and the history is open, so the list has to be
    // told to read again.
    writeCalendar({icsEvent("soon", now.addSecs(1200), now.addSecs(3000), "Retro")});
    // The section's own refresh button reads the calendars again.
    ASSERT_TRUE(list().refreshButton()->isVisible());
    QTest::mouseClick(list().refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return rowOfKind(Kind::Meeting) >= 0;
    }));
    EXPECT_EQ(rowOfKind(Kind::Connect), -1);
}

TEST_F(HistoryView, ACalendarFolderThatDidNotOpenIsToldInTheStatusLine) {
    // The opener still records the request but reports failure, as when the desktop can't show a
    // folder.
    opener.refuse = true;
    open();
    openHistory();
    const qsizetype connect = rowOfKind(Kind::Connect);
    ASSERT_GE(connect, 0);
    clickRow(connect);
    ASSERT_TRUE(waitFor([&] { return !opener.opened.isEmpty(); }));
    // The message arrives after the attempt to open, so it needs a wait of its own.
    ASSERT_TRUE(waitFor([&] { return model->status() == CalendarService::kNotOpened; }))
        << model->status().toStdString();
    EXPECT_TRUE(model->statusIsError());
}

} // namespace
} // namespace pevrix::test
