/*
 * Checks how modes are decoded, compared, edited and kept, with the user's list in modes.json and
 * the active id in preferences. Tests build a store to stand for a program start, so persistence
 * is shown by building a second store over the same files. Edits show in memory at once but reach
 * the disk later, so a test flushes, waits or destroys the store before it reads the file. Tests
 * of damage put the bad file in place before the store is built, then check what the store
 * reports, what it leaves alone and what it moves aside at the next write.
 */
#include "store/ModeStore.h"

#include "FileSizeLimit.h"
#include "ProfileLog.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/Graphemes.h"
#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <functional>
#include <sys/stat.h>

using namespace pevrix;

namespace {

class ModeStoreTest : public ::testing::Test {
protected:
    // Each call gives an independent store over the same paths and preferences, so a later store
    // learns of an earlier one's modes only through what was written out.
    std::unique_ptr<ModeStore> makeStore() { return std::make_unique<ModeStore>(paths, prefs); }
    QString modesFile() const { return paths.appFolderPath() + "/modes.json"; }
    void writeModes(const QByteArray &bytes) { home.writeFile(modesFile(), bytes); }
    // A missing file and an empty one both give empty bytes, so tests that care whether the file
    // exists ask QFile::exists instead.
    QByteArray readModes() const {
        QFile f(modesFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every call draws a new id. Mode equality compares files by id, so two calls with the same
    // name and text do not give equal files.
    static ContextFile file(const QString &name, const QString &text) {
        return {QUuid::createUuid(), name, text};
    }

    // Declaration order matters here: home is constructed before paths, which reads the
    // environment, and paths before the log and preferences built from it. Destruction runs in
    // reverse, so home goes last.
    test::TempHome home;
    Paths paths = Paths::fromEnvironment();
    test::ProfileLog profileLog{paths};
    PreferencesStore prefs{paths.preferencesFile()};
};

// One valid mode object without a "group" key. Tests wrap it in brackets to get a whole file. Its
// id is not a UUID, which is allowed for a mode though not for a file inside one.
const char *kModeJson =
    R"({"id":"A1","name":"Mine","icon":"doc.text","summary":"S","instructions":"I","files":[],"builtIn":false})";

} // namespace

// The ids are what "activeMode" and the answer pipeline name; the texts themselves are data.
TEST(Mode, BuiltInsAreNineFixedModesWithGeneralFirst) {
    const auto &modes = ModeStore::builtIns();
    QStringList ids;
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.id.toStdString());
        ids << m.id;
        EXPECT_TRUE(m.builtIn);
        EXPECT_TRUE(m.files.isEmpty());
        EXPECT_FALSE(m.name.isEmpty());
        EXPECT_FALSE(m.icon.isEmpty());
        EXPECT_FALSE(m.summary.isEmpty());
        // Only "general" adds nothing to a prompt.
        EXPECT_EQ(m.instructions.isEmpty(), m.id == "general");
        EXPECT_EQ(m.group.has_value(), m.id != "general");
        // EXPECT does not stop the test, so the optional still has to be checked before it is
        // dereferenced.
        if (m.group) {
            EXPECT_TRUE(*m.group == "Work" || *m.group == "Learning") << m.group->toStdString();
        }
    }
    // The order is part of the check: other tests take builtIns()[0] as "general" and
    // builtIns()[1] as "sales".
    EXPECT_EQ(ids, (QStringList{"general", "sales", "recruiting", "support", "negotiation", "teammeet",
                                "pitch", "lecture", "brainstorm"}));
}

TEST(Mode, JsonIsStrict) {
    struct Case {
        const char *json;
        bool decodes;
    };
    // A group may be absent, null or a string, but the number 3 rejects the whole mode. The other
    // fields left out below have no default: without "summary" or "files" nothing decodes.
    const Case cases[] = {
        {kModeJson, true},
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","files":[],"builtIn":false,"group":null})",
         true},
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","files":[],"builtIn":true,"group":"Work"})",
         true},
        {R"({"id":"A1","name":"N","icon":"i","instructions":"","files":[],"builtIn":false})",
         false}, // no summary
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","files":[],"builtIn":"no"})",
         false},
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","files":[],"builtIn":false,"group":3})",
         false},
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","builtIn":false})",
         false}, // no files
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","files":[{"id":"x","name":"a","text":"b"}],"builtIn":false})",
         false}, // file id not a UUID
        {R"({"id":"A1","name":"N","icon":"i","summary":"S","instructions":"","files":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"a","text":"b"}],"builtIn":false})",
         true},
    };
    // Text that does not parse becomes an empty object, which is refused as well. A row expected
    // to fail must therefore stay well-formed JSON, or it no longer tests the field it is about.
    for (const Case &c : cases)
        EXPECT_EQ(Mode::fromJson(QJsonDocument::fromJson(c.json).object()).has_value(), c.decodes) << c.json;

    // The round trip uses a built-in that has a group, so that losing the group on the way would
    // show.
    Mode m = ModeStore::builtIns()[1];
    m.files = {{QUuid::createUuid(), "a.txt", "text"}};
    const QJsonObject o = m.toJson();
    // File ids are written in upper case without braces.
    EXPECT_EQ(o.value("files").toArray()[0].toObject().value("id").toString(),
              m.files[0].id.toString(QUuid::WithoutBraces).toUpper());
    const auto back = Mode::fromJson(o);
    ASSERT_TRUE(back);
    // Group is compared on its own because Mode's equality ignores it; comparing the two modes
    // whole would not notice its loss.
    EXPECT_EQ(back->group, m.group);
    EXPECT_EQ(back->files, m.files);
    // An absent group leaves the key out rather than writing null.
    EXPECT_FALSE(ModeStore::builtIns()[0].toJson().contains("group"));
}

// A difference in icon, summary, builtIn or group alone leaves two modes equal, so == cannot tell
// whether such a field was edited.
TEST(Mode, EqualityLooksAtIdNameInstructionsAndFileIds) {
    const Mode base = ModeStore::builtIns()[1];
    Mode other = base;
    other.icon = "x";
    other.summary = "y";
    other.builtIn = false;
    other.group.reset();
    EXPECT_EQ(other, base);
    other.instructions += "!";
    EXPECT_NE(other, base);
    Mode withFile = base, sameIdOtherText = base;
    const ContextFile f{QUuid::createUuid(), "a", "b"};
    withFile.files = {f};
    // Sharing the id is enough for the files to match, even with another name and another text.
    sameIdOtherText.files = {{f.id, "renamed", "changed"}};
    EXPECT_EQ(withFile, sameIdOtherText);
    EXPECT_NE(withFile, base);
}

TEST_F(ModeStoreTest, FreshInstall) {
    auto store = makeStore();
    EXPECT_TRUE(store->custom().isEmpty());
    EXPECT_EQ(store->activeID(), "general");
    EXPECT_EQ(store->selectedID(), "general");
    EXPECT_EQ(store->active().name, "General");
    EXPECT_EQ(store->promptBlock(40000), "");
    // Building a store and reading from it creates no file.
    EXPECT_FALSE(QFile::exists(modesFile()));
}

TEST_F(ModeStoreTest, StoredActiveIdOfARemovedModeFallsBackToGeneral) {
    prefs.setString("activeMode", "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    auto store = makeStore();
    EXPECT_EQ(store->activeID(), "general");
    // With no modes.json at all, the unknown id is known to be stale and the repair goes into
    // preferences. After a failed load the stored id is kept instead, because its mode may come
    // back.
    EXPECT_EQ(prefs.string("activeMode"), "general");
    // The selection starts from the id that was stored, even though the active id has been
    // repaired.
    EXPECT_EQ(store->selectedID(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");

    prefs.setString("activeMode", "sales");
    EXPECT_EQ(makeStore()->active().name, "Sales");
}

TEST_F(ModeStoreTest, CreateFromNothingAndFromABuiltIn) {
    auto store = makeStore();
    QSignalSpy customSpy(store.get(), &ModeStore::customChanged);
    const Mode first = store->create(std::nullopt);
    const Mode second = store->create(std::nullopt);
    EXPECT_EQ(first.name, "New Mode");
    EXPECT_EQ(first.icon, "doc.text");
    EXPECT_EQ(first.summary, "Your own instructions and reference files.");
    EXPECT_EQ(first.instructions, "");
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(second.id, second.id.toUpper());
    EXPECT_EQ(second.id.size(), 36);
    ASSERT_EQ(store->custom().size(), 2);
    // A new mode goes to the front of the list and becomes the selected one, while the active mode
    // stays as it was.
    EXPECT_EQ(store->custom()[0].id, second.id);
    EXPECT_EQ(store->selectedID(), second.id);
    EXPECT_EQ(store->activeID(), "general");
    EXPECT_EQ(customSpy.count(), 2);

    // Dereferencing copies the mode, so adding a file to it leaves the store's built-in unchanged.
    Mode sales = *store->mode("sales");
    sales.files = {file("notes.txt", "pricing")};
    const Mode copy = store->create(sales);
    EXPECT_EQ(copy.name, "Sales (Custom)");
    EXPECT_EQ(copy.icon, "building.columns");
    EXPECT_EQ(copy.summary, sales.summary);
    EXPECT_EQ(copy.instructions, sales.instructions);
    EXPECT_FALSE(copy.builtIn);
    EXPECT_FALSE(copy.group);
    ASSERT_EQ(copy.files.size(), 1);
    // Files are carried over with their ids, so the source and the copy hold equal files.
    EXPECT_EQ(copy.files[0].id, sales.files[0].id);

    // Stored as one compact array, newest first; a new store reads it back.
    store->flush();
    const QByteArray bytes = readModes();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains("\": "));
    auto again = makeStore();
    ASSERT_EQ(again->custom().size(), 3);
    EXPECT_EQ(again->custom()[0].id, copy.id);
    EXPECT_EQ(again->custom()[0].files[0].text, "pricing");
    EXPECT_EQ(again->custom()[2].id, first.id);
}

TEST_F(ModeStoreTest, UpdateReplacesOnlyAUserMode) {
    auto store = makeStore();
    Mode sales = *store->mode("sales");
    sales.instructions = "changed";
    store->update(sales);
    // An update that names a built-in is dropped without an error, and the flush below then has
    // nothing to write.
    EXPECT_EQ(store->mode("sales")->instructions, ModeStore::builtIns()[1].instructions);
    store->flush();
    EXPECT_FALSE(QFile::exists(modesFile()));

    // This older mode sits behind the edited one, so the checks on index 0 also show that an
    // update keeps the mode's place.
    store->create(std::nullopt);
    Mode mine = store->create(std::nullopt);
    mine.name = "Interview prep";
    mine.icon = "star";
    mine.files = {file("cv.txt", "ten years")};
    store->update(mine);
    EXPECT_EQ(store->custom()[0].name, "Interview prep");
    EXPECT_EQ(store->custom()[0].icon, "star");
    store->flush();
    auto again = makeStore();
    EXPECT_EQ(again->custom()[0].name, "Interview prep");
    EXPECT_EQ(again->custom()[0].files[0].name, "cv.txt");
}

TEST_F(ModeStoreTest, DeleteRepairsActiveAndSelected) {
    struct Case {
        bool active, selected;
    };
    for (const Case c : {Case{true, true}, {true, false}, {false, true}, {false, false}}) {
        SCOPED_TRACE(testing::Message() << c.active << c.selected);
        // Each round starts from an empty list. The previous round's store is already destroyed,
        // so it cannot write its list back.
        QFile::remove(modesFile());
        auto store = makeStore();
        const Mode keep = store->create(std::nullopt);
        const Mode gone = store->create(std::nullopt);
        store->setActiveID(c.active ? gone.id : "sales");
        store->setSelectedID(c.selected ? gone.id : keep.id);
        store->deleteMode(gone.id);
        ASSERT_EQ(store->custom().size(), 1);
        EXPECT_EQ(store->activeID(), c.active ? "general" : "sales");
        EXPECT_EQ(prefs.string("activeMode"), c.active ? "general" : "sales");
        // The selection falls back to the active id after that has been repaired. With the deleted
        // mode only selected, it becomes "sales"; with it both active and selected, it becomes
        // "general".
        EXPECT_EQ(store->selectedID(), c.selected ? store->activeID() : keep.id);
        store->flush();
        EXPECT_EQ(makeStore()->custom().size(), 1);
    }
    // A built-in id removes nothing but still repairs.
    auto store = makeStore();
    store->setActiveID("pitch");
    store->setSelectedID("pitch");
    store->deleteMode("pitch");
    EXPECT_EQ(store->activeID(), "general");
    EXPECT_EQ(store->selectedID(), "general");
    EXPECT_TRUE(store->mode("pitch"));
}

TEST_F(ModeStoreTest, PromptBlock) {
    auto store = makeStore();
    const QString em = QString(QChar(0x2014));

    // The text is tested on a user copy because updates to a built-in are ignored. The copy is
    // named "Sales (Custom)", so the name is set back below.
    Mode sales = store->create(*store->mode("sales"));
    sales.name = "Sales";
    sales.files = {file("pricing.txt", "Gold is $40.")};
    store->update(sales);
    store->setActiveID(sales.id);
    EXPECT_EQ(store->promptBlock(40000),
              "Mode " + em + " Sales:\n" + ModeStore::builtIns()[1].instructions +
                  "\n\nReference documents provided by the user:\n\n--- pricing.txt "
                  "---\nGold is $40.\n");

    Mode bare = store->create(std::nullopt);
    bare.files = {file("a.txt", "alpha")};
    store->update(bare);
    // With empty instructions the line naming the mode is left out too, and the block begins with
    // the newline before the documents heading.
    store->setActiveID(bare.id);
    EXPECT_EQ(store->promptBlock(40000),
              "\nReference documents provided by the user:\n\n--- a.txt ---\nalpha\n");

    // Stops after the file that passes the limit, then cuts to it.
    bare.files = {file("one.txt", QString(500, 'x')), file("two.txt", QString(500, 'Z'))};
    store->update(bare);
    // The first file's 500 letters already pass 100, so the second is not added. No heading
    // contains a capital Z, so its absence shows that no text of the second file got in.
    const QString cut = store->promptBlock(100);
    EXPECT_EQ(cut.size(), 100);
    EXPECT_TRUE(cut.contains("one.txt"));
    EXPECT_FALSE(cut.contains('Z'));
    // The documents heading and the first file take about 560 characters, still under 600, so the
    // second file is added and its heading falls before the cut.
    const QString both = store->promptBlock(600);
    EXPECT_TRUE(both.contains("two.txt"));

    // The cut counts user-perceived characters: a family emoji is one.
    const QString family =
        QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QString text;
    for (int i = 0; i < 300; ++i)
        text += family;
    bare.files = {file("f.txt", text)};
    store->update(bare);
    // The headings take 58 characters, which leaves room for 42 families. Each is 8 UTF-16 units,
    // three surrogate pairs and two joiners, so the result is 394 units long but counts as 100.
    // Cutting by size() could split a family.
    const QString emoji = store->promptBlock(100);
    EXPECT_EQ(Graphemes::count(emoji), 100);
    EXPECT_TRUE(emoji.endsWith(family));
    EXPECT_GT(emoji.size(), 100);
}

TEST_F(ModeStoreTest, OneBadModeLoadsEmptyAndIsSetAsideBeforeTheNextWrite) {
    // The first mode is valid and the second lacks "summary". One bad entry rejects the whole
    // list, so the valid mode is not loaded either.
    const QByteArray bad =
        QByteArray("[") + kModeJson +
        R"(,{"id":"B2","name":"N","icon":"i","instructions":"","files":[],"builtIn":false}])";
    writeModes(bad);
    auto store = makeStore();
    EXPECT_TRUE(store->custom().isEmpty());
    EXPECT_EQ(readModes(), bad); // loading never touches it

    const Mode made = store->create(std::nullopt);
    store->flush();
    // The name ends in a variable part, so the file is found by pattern.
    const QStringList aside = QDir(paths.appFolderPath()).entryList({"modes.json.bad-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(paths.appFolderPath() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bad);
    EXPECT_TRUE(readModes().contains(made.id.toUtf8()));
    Log::flush();
    QFile log(paths.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(aside[0].toUtf8()));

    // Only the first write after the failed load moves a file aside.
    store->create(std::nullopt);
    store->flush();
    EXPECT_EQ(QDir(paths.appFolderPath()).entryList({"modes.json.bad-*"}, QDir::Files).size(), 1);
    // Just the two modes made here are in the new file; the valid mode from the damaged one is not
    // merged in.
    EXPECT_EQ(makeStore()->custom().size(), 2);
}

// However modes.json is damaged, the start says so in the log and the stored choice survives, so
// the repaired file brings back the user's modes and the active one.
TEST_F(ModeStoreTest, AnUnreadableFileIsLoggedAndKeepsTheStoredActiveMode) {
    const QByteArray good = QByteArray("[") + kModeJson + "]";
    struct Case {
        const char *name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"cut", [&] { writeModes(good.left(good.size() * 9 / 10)); }},
        {"not a list", [&] { writeModes("{}"); }},
        {"a bad mode", [&] { writeModes(R"([{"id":"A1","name":"Mine"}])"); }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(modesFile())); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both removals are needed: the first clears a plain file, the second the folder that the
        // last case leaves. Each does nothing when the other kind is there.
        QFile::remove(modesFile());
        QDir(modesFile()).removeRecursively();
        // The log starts afresh in each round, so the message found below belongs to this damage.
        QFile::remove(paths.logFile());
        prefs.setString("activeMode", "A1");
        c.damage();

        auto store = makeStore();
        EXPECT_TRUE(store->custom().isEmpty());
        EXPECT_EQ(store->activeID(), "general");
        EXPECT_EQ(store->active().id, "general");
        EXPECT_EQ(store->unreadableFile(), modesFile());
        // The store runs on "general" but leaves the preference alone; overwriting it would lose
        // the user's choice once the file is repaired.
        EXPECT_EQ(prefs.string("activeMode"), "A1");
        Log::flush();
        QFile log(paths.logFile());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("modes.json could not be read"));
        // Destroying a store writes what it has pending, so the old one goes before the repaired
        // file is put in place.
        store.reset();

        QDir(modesFile()).removeRecursively();
        writeModes(good);
        store = makeStore();
        EXPECT_EQ(store->activeID(), "A1");
        EXPECT_EQ(store->active().name, "Mine");
        EXPECT_TRUE(store->unreadableFile().isEmpty());
    }
}

TEST_F(ModeStoreTest, AGoodFileIsNotSetAside) {
    writeModes(QByteArray("[") + kModeJson + "]");
    auto store = makeStore();
    ASSERT_EQ(store->custom().size(), 1);
    store->create(std::nullopt);
    store->flush();
    EXPECT_TRUE(QDir(paths.appFolderPath()).entryList({"modes.json.bad-*"}, QDir::Files).isEmpty());
    // The mode loaded from the file and the new one are both written, so a write after a good load
    // loses nothing.
    EXPECT_EQ(makeStore()->custom().size(), 2);
}

TEST_F(ModeStoreTest, AFailedWriteIsReportedAndTheChangeKeptForTheRun) {
    auto store = makeStore();
    Mode mine = store->create(std::nullopt);
    store->flush();
    ASSERT_TRUE(store->saved());
    // The app folder is gone and a file stands in its way.
    QDir(paths.appFolderPath()).removeRecursively();
    // A plain file at the folder's path makes every write below it fail, since the folder cannot
    // be created there.
    home.writeFile(paths.appFolderPath(), "not a folder");

    mine.name = "Renamed";
    QSignalSpy savedSpy(store.get(), &ModeStore::savedChanged);
    store->update(mine);
    EXPECT_EQ(store->custom()[0].name, "Renamed"); // in memory at once
    store->flush();
    EXPECT_FALSE(store->saved());
    EXPECT_FALSE(store->writeError().isEmpty());
    // The signal marks the change from saved to not saved.
    EXPECT_EQ(savedSpy.count(), 1);
    // A second failing write leaves the state as it was and adds no second message to the log.
    store->create(std::nullopt);
    store->flush();
    EXPECT_FALSE(store->saved());
    EXPECT_EQ(store->custom().size(), 2);
    Log::flush();
    // The log can still be read because it lies outside the app folder, which is a plain file at
    // this point.
    QFile log(paths.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("modes not saved"), 1); // told once

    // Nothing here makes the folder again, so the next write has to create it itself.
    QFile::remove(paths.appFolderPath());
    store->deleteMode(mine.id);
    store->flush();
    EXPECT_TRUE(store->saved());
    EXPECT_TRUE(store->writeError().isEmpty());
    EXPECT_EQ(makeStore()->custom().size(), 1);
}

TEST_F(ModeStoreTest, AnEditARefusedWriteKeptOutIsWrittenByTheNextFlushOrAfterAPause) {
    auto store = makeStore();
    store->create(std::nullopt);
    store->flush();
    const QByteArray one = readModes();
    for (const bool byFlush : {true, false}) {
        SCOPED_TRACE(byFlush ? "next flush" : "pause");
        const qsizetype before = store->custom().size();
        store->create(std::nullopt);
        {
            // The limit is the size of a list with one mode, and each round's list is longer. The
            // block ends before the retry so that the limit is lifted by then.
            test::FileSizeLimit full(one.size()); // the longer list does not fit
            store->flush();
        }
        EXPECT_FALSE(store->saved());
        EXPECT_TRUE(store->pending());
        // A refused write leaves the previous list whole on disk: one mode in the first round, two
        // in the second.
        EXPECT_EQ(QJsonDocument::fromJson(readModes()).array().size(), before);
        // The first round retries by an explicit flush. The second calls nothing and relies on the
        // store's own retry, so it waits for that interval plus a margin.
        if (byFlush)
            store->flush();
        else
            EXPECT_TRUE(test::waitFor([&] { return store->saved(); }, ModeStore::retryInterval + 10000))
                << "still pending: " << store->pending() << ", " << store->writeError().toStdString();
        EXPECT_TRUE(store->saved());
        EXPECT_FALSE(store->pending());
        EXPECT_EQ(makeStore()->custom().size(), before + 1);
    }
}

TEST_F(ModeStoreTest, APipeInPlaceOfTheFileNeitherBlocksNorIsWrittenOver) {
    QDir().mkpath(paths.appFolderPath());
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so a
    // plain open during loading would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(modesFile()).constData(), 0600), 0);
    auto store = makeStore();
    EXPECT_TRUE(store->custom().isEmpty());
    store->create(std::nullopt);
    store->flush();
    EXPECT_TRUE(store->saved());
    // A pipe is not a regular file, so the QDir::Files filter used in the other tests would not
    // list it; QDir::System does.
    const QFileInfoList aside =
        QDir(paths.appFolderPath()).entryInfoList({"modes.json.bad-*"}, QDir::AllEntries | QDir::System);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_FALSE(aside[0].isFile()); // the pipe itself, moved
    EXPECT_EQ(makeStore()->custom().size(), 1);
}

// Typing writes no file per keystroke: the list goes out at most every interval, the last state
// wins, and the worker never reorders two writes.
TEST_F(ModeStoreTest, WritesAreCoalescedAndLandInOrder) {
    auto store = makeStore();
    Mode mine = store->create(std::nullopt);
    for (int i = 0; i < 200; ++i) {
        mine.instructions = QString::number(i);
        store->update(mine);
    }
    EXPECT_TRUE(store->pending());
    EXPECT_EQ(store->custom()[0].instructions, "199");
    // No flush is called here, so the file can only come from the store's own delayed write.
    ASSERT_TRUE(test::waitFor([&] { return !store->pending(); }, 3000));
    EXPECT_TRUE(readModes().contains("\"instructions\":\"199\""));
    mine.instructions = "last";
    store->update(mine);
    // An update replaces the whole mode, and this copy still carries the instructions set just
    // before, so the one write that follows must hold both changes.
    mine.name = "Later";
    store->update(mine);
    store->flush();
    EXPECT_FALSE(store->pending());
    EXPECT_TRUE(readModes().contains("\"instructions\":\"last\""));
    EXPECT_TRUE(readModes().contains("\"name\":\"Later\""));
}

// A store dropped with a change pending (the window closing, the process ending) writes it.
TEST_F(ModeStoreTest, DestroyingTheStoreWritesWhatIsPending) {
    auto store = makeStore();
    Mode mine = store->create(std::nullopt);
    mine.instructions = "kept";
    store->update(mine);
    // The write has to be finished when the destructor returns, because the next line reads the
    // file.
    store.reset();
    ASSERT_EQ(makeStore()->custom().size(), 1);
    EXPECT_EQ(makeStore()->custom()[0].instructions, "kept");
}

// The application's quit writes what is pending before the event loop is gone.
TEST_F(ModeStoreTest, QuittingWritesWhatIsPending) {
    auto store = makeStore();
    Mode mine = store->create(std::nullopt);
    // The new mode is written first, so what is pending below is the edit alone.
    store->flush();
    mine.instructions = "last keystroke";
    store->update(mine);
    ASSERT_TRUE(store->pending());
    // Invoking the signal by name emits it without ending the test process, and the direct
    // connection makes the call synchronous. The store is still alive afterwards, so the write
    // comes from the quit and not from its destructor.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(store->pending());
    EXPECT_TRUE(readModes().contains("\"instructions\":\"last keystroke\""));
}
