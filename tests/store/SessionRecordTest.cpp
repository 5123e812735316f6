// The store's list is the program's record: a read of the folder adds to it and never drops a save
// still on its way or refused by the disk, and a deletion takes those too.
#include "SessionStoreFixture.h"

namespace {

class SessionRecordTest : public SessionStoreTest {
protected:
    // The disk refuses writes while `full`; otherwise they go through `disk`, held until let go.
    void refuseOrHold(SessionStore &store) {
        store.writeFile = [this, held = disk.writer()](const QString &path, const QByteArray &bytes) {
            if (full) return QStringLiteral("No space left on device");
            return held(path, bytes);
        };
    }
    static std::optional<bool> saveAndWait(SessionStore &store, const MeetingSession &s) {
        std::optional<bool> answer;
        store.saveInBackground(s, &store, [&](bool saved) { answer = saved; });
        if (!test::waitFor([&] { return answer.has_value(); })) return std::nullopt;
        return answer;
    }
    static void readFolder(SessionStore &store, bool background) {
        if (!background) return store.reload();
        store.reloadInBackground();
        ASSERT_TRUE(test::waitFor([&] { return !store.isReloading(); }));
    }
    static TranscriptLine line(const QString &text, int at) {
        return {QUuid::createUuid(), "You", text, kStart.addSecs(at), std::nullopt};
    }

    HeldDisk disk;
    std::atomic<bool> full = true;
};

} // namespace

TEST_F(SessionRecordTest, AReadOfTheFolderKeepsEverySaveTheProgramHoldsUnsaved) {
    for (const bool background : {true, false}) {
        QDir(dir()).removeRecursively();
        auto store = makeStore();
        MeetingSession chat = make("chat");
        chat.chat = {{"Q1", "A1"}, {"Q2", "A2"}};
        ASSERT_TRUE(store->save(chat));
        refuseOrHold(*store);
        full = true;
        // Its next version is refused by a full disk: the file holds two exchanges, the program three.
        chat.chat.append(SavedTurn{"Q3", "A3"});
        ASSERT_EQ(saveAndWait(*store, chat), std::optional<bool>(false));
        // A new session's save is on its way on a slow disk.
        full = false;
        const MeetingSession slow = make("slow", kStart.addDays(1));
        store->saveInBackground(slow, store.get(), [](bool) {});
        ASSERT_TRUE(test::waitFor([&] { return disk.entered == 1; }));

        readFolder(*store, background);
        ASSERT_TRUE(store->session(chat.id)) << background;
        EXPECT_EQ(store->session(chat.id)->chat.size(), 3) << background;
        EXPECT_TRUE(store->saveRefused(chat.id)) << background;
        EXPECT_TRUE(store->session(slow.id)) << background;
        EXPECT_EQ(titles(store->sessions()), (QStringList{"slow", "chat"})) << background;

        // Once it lands, the list and the folder agree.
        disk.gate.release(2);
        ASSERT_TRUE(test::waitFor([&] { return !store->isWriting(); }));
        ASSERT_EQ(saveAndWait(*store, chat), std::optional<bool>(true));
        EXPECT_FALSE(store->saveRefused(chat.id));
        readFolder(*store, background);
        EXPECT_EQ(titles(store->sessions()), (QStringList{"slow", "chat"})) << background;
        EXPECT_EQ(makeStore()->session(chat.id)->chat.size(), 3) << background;
        disk.entered = 0;
    }
}

TEST_F(SessionRecordTest, AFileRemovedFromOutsideLeavesTheListUnlessTheProgramHoldsItUnsaved) {
    auto store = makeStore();
    const MeetingSession gone = make("gone"), refused = make("refused");
    ASSERT_TRUE(store->save(gone));
    ASSERT_TRUE(store->save(refused));
    refuseOrHold(*store);
    ASSERT_EQ(saveAndWait(*store, refused), std::optional<bool>(false));
    ASSERT_TRUE(QFile::remove(store->fileFor(gone.id)));
    ASSERT_TRUE(QFile::remove(store->fileFor(refused.id)));
    store->reload();
    EXPECT_EQ(titles(store->sessions()), QStringList{"refused"});
}

TEST_F(SessionRecordTest, DeleteAllBetweenTwoRetriesTakesTheRefusedSaveForGood) {
    auto store = makeStore();
    refuseOrHold(*store);
    const MeetingSession meeting = make("not saved");
    ASSERT_EQ(saveAndWait(*store, meeting), std::optional<bool>(false));
    // History opens between two retries; the next retry is already on its way when space returns.
    store->reloadInBackground();
    ASSERT_TRUE(test::waitFor([&] { return !store->isReloading(); }));
    ASSERT_EQ(titles(store->sessions()), QStringList{"not saved"});
    full = false;
    store->saveInBackground(meeting, store.get(), [](bool) {});
    ASSERT_TRUE(test::waitFor([&] { return disk.entered == 1; }));
    ASSERT_EQ(store->sessions().size(), 1);

    EXPECT_TRUE(store->deleteAll().ok());
    EXPECT_TRUE(store->sessions().isEmpty());
    disk.gate.release();
    store->waitForWrites();
    EXPECT_TRUE(files().isEmpty()) << files().join(", ").toStdString();
    store->reload();
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_TRUE(makeStore()->sessions().isEmpty());
}
