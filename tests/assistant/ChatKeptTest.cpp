// A chat's answers are kept whatever the disk and a read of the folder do meanwhile: the engine holds
// its chat, a refused save is written again, and what the disk never took is named at quit.
#include "ModelFixture.h"
#include "platform/AtomicFile.h"
#include "store/Log.h"
#include "store/SessionJson.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <atomic>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class ChatKept : public ModelFixture {
protected:
    ChatKept() {
        settings().setIncludeScreenshot(false);
        // A disk that refuses every write while `full` is set, and holds each write until the test
        // lets it go while `slow` is set.
        sessions.writeFile = [this](const QString &path, const QByteArray &bytes) {
            if (slow && !disk.tryAcquire(1, 10000)) return QStringLiteral("held too long");
            if (full) return QStringLiteral("cannot write %1: No space left on device").arg(path);
            return AtomicFile::write(path, bytes, {.access = AtomicFile::Access::Private}).error;
        };
    }

    // The questions of the chat files on disk, each file's in order, newest chat first.
    QList<QStringList> onDisk() {
        QList<MeetingSession> found;
        const QDir folder(sessions.dir());
        for (const QString &name : folder.entryList({"*.json"}, QDir::Files)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (const auto s = SessionJson::decode(file.readAll())) found.append(*s);
        }
        std::sort(found.begin(), found.end(),
                  [](const MeetingSession &a, const MeetingSession &b) { return a.startedAt > b.startedAt; });
        QList<QStringList> chats;
        for (const MeetingSession &s : found) {
            QStringList questions;
            for (const SavedTurn &t : s.chat)
                questions << t.question;
            chats << questions;
        }
        return chats;
    }
    bool opened() {
        model->openHistory();
        const bool read = waitFor([&] { return !sessions.isReloading(); });
        model->setScreen(OverlayScreen::chat());
        return read;
    }
    bool settled() {
        if (!waitFor([&] { return !sessions.isWriting(); })) return false;
        QCoreApplication::processEvents();
        return true;
    }
    QString log() {
        Log::flush();
        QFile f(paths.logFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::atomic<bool> full = false, slow = false;
    QSemaphore disk;
};

} // namespace

TEST_F(ChatKept, AnExchangeOnItsWayToDiskOutlivesAReadOfTheFolder) {
    AssistantModel &m = makeModel();
    ASSERT_TRUE(askAndWait("Q1"));
    ASSERT_TRUE(askAndWait("Q2"));
    sessions.waitForWrites();
    slow = true;
    ASSERT_TRUE(askAndWait("Q3")); // its write waits on the disk
    ASSERT_TRUE(opened());
    ASSERT_TRUE(askAndWait("Q4"));
    disk.release(2);
    ASSERT_TRUE(settled());
    EXPECT_EQ(onDisk(), QList<QStringList>({{"Q1", "Q2", "Q3", "Q4"}}));
    EXPECT_TRUE(m.unsavedSessions().isEmpty());
}

// The disk refuses an exchange (the first of the chat, or a later one); History is opened while
// it is kept in memory only; space returns and the next exchange writes them all into one chat.
TEST_F(ChatKept, ARefusedExchangeStaysInItsChatAcrossAReadOfTheFolder) {
    for (const bool firstRefused : {false, true}) {
        SCOPED_TRACE(firstRefused ? "the first exchange refused" : "a later exchange refused");
        AssistantModel &m = makeModel();
        QStringList asked;
        if (!firstRefused) {
            ASSERT_TRUE(askAndWait("Q1"));
            ASSERT_TRUE(settled());
            asked << "Q1";
        }
        full = true;
        ASSERT_TRUE(askAndWait("Q2"));
        asked << "Q2";
        ASSERT_TRUE(settled());
        EXPECT_EQ(m.status(), "Couldn't save the chat.");
        ASSERT_EQ(m.unsavedSessions().size(), 1);
        EXPECT_EQ(m.unsavedSessions()[0].chat.size(), asked.size());
        ASSERT_TRUE(opened());
        EXPECT_EQ(m.unsavedSessions().size(), 1) << "still Not saved after the read";
        full = false;
        ASSERT_TRUE(askAndWait("Q3"));
        asked << "Q3";
        ASSERT_TRUE(settled());
        EXPECT_EQ(onDisk(), QList<QStringList>({asked}));
        EXPECT_TRUE(m.unsavedSessions().isEmpty());
        EXPECT_EQ(m.status(), "");
        model.reset();
        for (const QString &name : QDir(sessions.dir()).entryList({"*.json"}, QDir::Files))
            ASSERT_TRUE(QFile::remove(sessions.dir() + "/" + name));
        sessions.reload();
    }
}

TEST_F(ChatKept, ARefusedExchangeIsWrittenByTimerSaveRequestOrQuitAndNamedWhenNeverTaken) {
    enum class Freed { BeforeTheNextTry, ForTheSaveRequest, BeforeQuit, Never };
    for (const Freed freed :
         {Freed::BeforeTheNextTry, Freed::ForTheSaveRequest, Freed::BeforeQuit, Freed::Never}) {
        SCOPED_TRACE(int(freed));
        AssistantModel &m = makeModel();
        ASSERT_TRUE(askAndWait("Q1"));
        ASSERT_TRUE(settled());
        full = true;
        ASSERT_TRUE(askAndWait("Q2"));
        ASSERT_TRUE(settled());
        ASSERT_EQ(m.unsavedSessions().size(), 1);
        const QUuid id = m.unsavedSessions()[0].id;
        EXPECT_TRUE(m.statusIsError());
        // Tried again after a pause while the disk stays full; the user was told once.
        QSignalSpy told(&m, &AssistantModel::statusChanged);
        const qsizetype failures = log().count("save failed");
        clock.advance(2000);
        ASSERT_TRUE(waitFor([&] { return log().count("save failed") == failures + 1; }))
            << log().toStdString();
        EXPECT_EQ(told.size(), 0);
        EXPECT_EQ(m.unsavedSessions().size(), 1);
        if (freed == Freed::BeforeTheNextTry) {
            full = false;
            clock.advance(4000); // the pause grew
            ASSERT_TRUE(waitFor([&] { return m.unsavedSessions().isEmpty(); }));
            EXPECT_EQ(m.status(), "");
        }
        if (freed == Freed::ForTheSaveRequest) {
            full = false;
            m.saveSessionsNow();
            ASSERT_TRUE(waitFor([&] { return m.unsavedSessions().isEmpty(); }));
        }
        if (freed == Freed::BeforeQuit) full = false;
        m.prepareForQuit();
        // What the shell names as the program ends.
        ASSERT_EQ(m.unsavedSessions().size(), freed == Freed::Never ? 1 : 0);
        if (freed == Freed::Never) {
            EXPECT_EQ(m.unsavedSessions()[0].id, id);
        }
        model.reset();
        full = false;
        EXPECT_EQ(onDisk(),
                  QList<QStringList>({freed == Freed::Never ? QStringList{"Q1"} : QStringList{"Q1", "Q2"}}));
        ASSERT_TRUE(QFile::remove(sessions.fileFor(id)));
        sessions.reload();
    }
}

// A chat of a new chat's making is kept apart from the refused one before it, which is still
// written again; deleting a refused chat ends its tries.
TEST_F(ChatKept, ARefusedChatOutlivesANewChatAndEndsWhenDeleted) {
    AssistantModel &m = makeModel();
    full = true;
    ASSERT_TRUE(askAndWait("Old"));
    ASSERT_TRUE(settled());
    const QUuid old = m.unsavedSessions().value(0).id;
    m.clear();
    clock.advance(1000);
    full = false;
    ASSERT_TRUE(askAndWait("New"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(m.unsavedSessions().size(), 1);
    clock.advance(2000);
    ASSERT_TRUE(waitFor([&] { return m.unsavedSessions().isEmpty(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(onDisk(), QList<QStringList>({{"New"}, {"Old"}}));

    full = true;
    ASSERT_TRUE(askAndWait("New again"));
    ASSERT_TRUE(settled());
    ASSERT_EQ(m.unsavedSessions().size(), 1);
    const QUuid refused = m.unsavedSessions()[0].id;
    m.deleteSession(refused);
    EXPECT_TRUE(m.unsavedSessions().isEmpty());
    full = false;
    clock.advance(60000);
    m.prepareForQuit();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(QFile::exists(sessions.fileFor(refused))) << "written back after its deletion";
    EXPECT_TRUE(QFile::exists(sessions.fileFor(old)));
}
