// Every write and removal of the sessions folder goes through one writer with a deletion gate:
// nothing of a deleted session lands or comes back, not even after a crash.
#include "SessionStoreFixture.h"

namespace {

class SessionWriterTest : public SessionStoreTest {
protected:
    QByteArray bytesOf(const MeetingSession &s) const { return QJsonDocument(s.toJson()).toJson(); }
    static MeetingSession withLines(MeetingSession s, int n) {
        for (int i = 0; i < n; ++i)
            s.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You", QString("Line %1").arg(i),
                            kStart.addSecs(i), std::nullopt});
        return s;
    }
};

// Holds the store's own writes once their bytes are staged, before the gated rename.
struct HeldRename {
    QSemaphore entered, gate;
    std::function<void(const QString &)> hold() {
        return [this](const QString &) {
            entered.release();
            (void)gate.tryAcquire(1, 10000);
        };
    }
};

} // namespace

TEST_F(SessionWriterTest, ADeletionDuringTheWritersOwnWriteDropsItsRenameAndItsStagedBytes) {
    auto store = makeStore();
    HeldRename held;
    store->beforeRename = held.hold();
    const MeetingSession s = withLines(make("standup"), 3);
    QList<bool> answers;
    (void)store->checkpoint(s, store.get(), [&](bool written) { answers << written; });
    (void)store->checkpoint(s, store.get(), [&](bool written) { answers << written; });
    ASSERT_TRUE(held.entered.tryAcquire(1, 10000));
    // Staged beside the file: what a crash now would leave for the next start.
    ASSERT_EQ(files().size(), 1) << files().join(", ").toStdString();

    EXPECT_TRUE(store->deleteSession(s.id).ok()); // on the GUI thread, while the write is held
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
    held.gate.release(2);
    store->waitForWrites();
    ASSERT_TRUE(test::waitFor([&] { return answers.size() == 2; }));
    // Neither wrote, and neither failed: a deleted session's write counts as done.
    EXPECT_EQ(answers, (QList<bool>{true, true}));
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
    EXPECT_TRUE(makeStore()->sessions().isEmpty());
}

TEST_F(SessionWriterTest, DeletingRemovesTheSessionsUnfinishedSavesAndSetAsideCopies) {
    for (const bool all : {false, true}) {
        QDir(dir()).removeRecursively();
        const MeetingSession s = withLines(make("cut"), 20), other = make("other");
        const QByteArray whole = bytesOf(s);
        home.writeFile(dir() + "/" + nameOf(s.id), whole.left(whole.size() * 9 / 10));
        writeSession(nameOf(other.id), other);
        auto store = makeStore();
        store->waitForWrites();
        QCoreApplication::processEvents();
        ASSERT_EQ(files().filter(".bad-").size(), 1) << files().join(", ").toStdString();
        // A write of it in its last moment, as a crash would leave it.
        home.writeFile(dir() + "/." + nameOf(s.id) + ".k3j2a.tmp", whole);

        const SessionStore::Removal removal = all ? store->deleteAll() : store->deleteSession(s.id);
        EXPECT_TRUE(removal.ok()) << removal.error.toStdString();
        store->waitForWrites();
        EXPECT_EQ(files(), all ? QStringList() : QStringList{nameOf(other.id)})
            << all << ": " << files().join(", ").toStdString();
        EXPECT_FALSE(makeStore()->session(s.id)) << all;
    }
}

TEST_F(SessionWriterTest, ADeletionWaitsForNoWriteAndTheWriteRunningLeavesNoFile) {
    auto store = makeStore();
    HeldRename held;
    std::atomic<int> staged = 0;
    std::atomic<bool> returned = false;
    store->beforeRename = [&, hold = held.hold()](const QString &path) {
        ++staged;
        hold(path);
        returned = true;
    };
    const MeetingSession s = make("standup");
    (void)store->checkpoint(s);
    ASSERT_TRUE(held.entered.tryAcquire(1, 10000));
    (void)store->checkpoint(s); // asked for before the deletion, its turn after it

    EXPECT_TRUE(store->deleteSession(s.id).ok()); // on the GUI thread, while the write is held
    EXPECT_FALSE(returned);
    EXPECT_TRUE(store->sessions().isEmpty());

    held.gate.release(2);
    store->waitForWrites();
    EXPECT_EQ(staged, 1); // the one asked for before, whose turn came after, made no file at all
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
    EXPECT_TRUE(makeStore()->sessions().isEmpty());
}
