/*
 * Checks writes that replace a file as a whole: the new bytes are staged in a hidden temporary
 * file in the same folder and then renamed over the target, so a failed or abandoned write leaves
 * the old contents. The tests work under home.root() and read the results back from disk. Several
 * also list the folder with hidden files included, because a leftover temporary file would not
 * show otherwise. Later tests call stage() and finish() separately to look at the folder in
 * between, or swap the folder sync for one that fails.
 */
#include "platform/AtomicFile.h"

#include "FileSizeLimit.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <cerrno>
#include <functional>
#include <sys/stat.h>

using namespace pevrix;
using pevrix::test::FileSizeLimit;
using pevrix::test::TempHomeTest;

namespace {

// The permission bits alone, without the file type. A failed stat gives 0, which matches none of
// the modes expected below.
unsigned mode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// The marker tells a file that is absent or cannot be opened from an empty one.
QByteArray read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

using AtomicFileTest = TempHomeTest;

TEST_F(AtomicFileTest, WritesWholeIntoNewFoldersWithTheAccessAsked) {
    const QString normal = home.root() + "/a/b/normal.json", secret = home.root() + "/p/q/secret.json";
    EXPECT_TRUE(AtomicFile::write(normal, "one"));
    EXPECT_EQ(read(normal), "one");
    EXPECT_TRUE(AtomicFile::write(secret, "s"));
    EXPECT_TRUE(AtomicFile::write(secret, "s", {.access = AtomicFile::Access::Private}));
    EXPECT_EQ(mode(secret), 0600u); // also over a file that was readable by others

    // Neither folder exists yet, so private access has to cover the folders made on the way as
    // well as the file.
    EXPECT_TRUE(
        AtomicFile::write(home.root() + "/x/y/private.json", "p", {.access = AtomicFile::Access::Private}));
    EXPECT_EQ(mode(home.root() + "/x"), 0700u);
    EXPECT_EQ(mode(home.root() + "/x/y"), 0700u);
    EXPECT_EQ(mode(home.root() + "/x/y/private.json"), 0600u);

    // A write that asks for no access keeps the mode of the file it replaces, although the rename
    // puts a new file in its place.
    chmod(QFile::encodeName(normal).constData(), 0640);
    EXPECT_TRUE(AtomicFile::write(normal, "two"));
    EXPECT_EQ(read(normal), "two");
    EXPECT_EQ(mode(normal), 0640u);
    EXPECT_EQ(QDir(home.root() + "/a/b").entryList(QDir::Files | QDir::Hidden), QStringList{"normal.json"});

    // A file where the folder should be: an error to report, nothing written.
    home.writeFile("blocked", "a file");
    const AtomicFile::Result failed = AtomicFile::write(home.root() + "/blocked/f.json", "x");
    EXPECT_FALSE(failed);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_EQ(read(home.root() + "/blocked"), "a file");
}

TEST_F(AtomicFileTest, SetAsideNeverReusesAName) {
    const QString path = home.root() + "/prefs.json";
    // The same moment is used for all three calls, so their names would collide and need the "-2"
    // and "-3" endings. It also fixes the stamp: 14:05:09 UTC becomes 20260131T140509Z.
    const QDateTime when(QDate(2026, 1, 31), QTime(14, 5, 9), Qt::UTC);
    QStringList names;
    for (const char *content : {"first", "second", "third"}) {
        home.writeFile(path, content);
        QString error;
        // The file is moved, not copied, so the path is free again for the next round.
        names << AtomicFile::setAside(path, &error, when);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(QFile::exists(path));
    }
    const QString base = path + ".bad-20260131T140509Z";
    EXPECT_EQ(names, (QStringList{base, base + "-2", base + "-3"}));
    EXPECT_EQ(read(base), "first");
    EXPECT_EQ(read(base + "-2"), "second");
    EXPECT_EQ(read(base + "-3"), "third");

    // Filled beforehand to show that the call clears it: a missing file is no error, just an empty
    // name.
    QString error = "stale";
    EXPECT_EQ(AtomicFile::setAside(path, &error), QString()); // nothing there
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(AtomicFileTest, WritesOverAnUnreadableFileOnlyOnceItIsSetAside) {
    const QString path = home.root() + "/modes.json";
    home.writeFile(path, "{broken");
    const AtomicFile::Result moved = AtomicFile::write(path, "[]", {.setAsideExisting = true});
    ASSERT_TRUE(moved) << moved.error.toStdString();
    EXPECT_EQ(read(path), "[]");
    // The result carries the name the old file was moved to, so its contents can still be found.
    EXPECT_EQ(read(moved.setAside), "{broken");

    // A name with no room for the ".bad-" suffix cannot be set aside: then nothing is written.
    const QString longPath = home.root() + "/" + QString(240, 'm');
    home.writeFile(longPath, "{broken");
    // The suffix is 21 characters long, and 240 + 21 = 261 is over the 255 bytes that common Linux
    // file systems allow for a name. The unreadable file must then stay where it is, since writing
    // would destroy its only copy.
    const AtomicFile::Result refused = AtomicFile::write(longPath, "[]", {.setAsideExisting = true});
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.setAside.isEmpty());
    EXPECT_EQ(read(longPath), "{broken");
    EXPECT_TRUE(AtomicFile::write(longPath, "[]")); // the name itself is fine for a write
}

TEST_F(AtomicFileTest, AWriteTheDiskRefusesLeavesTheOldFileAndSaysWhy) {
    for (const char *name : {"preferences.json", "modes.json", "7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.json",
                             "session.json", "chat.json"}) {
        // Even the smallest size is above the limit of 64 bytes, so each of these writes has to
        // fail.
        for (const qsizetype size : {100, 8 * 1024, 20 * 1024}) {
            const QString folder = home.root() + "/refused-" + name, path = folder + '/' + name;
            const QByteArray old = "{\"old\":true}";
            home.writeFile(path, old);
            AtomicFile::Result result;
            {
                // Kept to this block, so that the limit covers the write but not the checks after
                // it.
                FileSizeLimit limit(64); // the old file fits, the new bytes do not
                result =
                    AtomicFile::write(path, QByteArray(size, 'n'), {.access = AtomicFile::Access::Private});
            }
            const std::string at = std::string(name) + ", " + std::to_string(size) + " bytes";
            EXPECT_FALSE(result) << at;
            // The system's text for EFBIG, so the reason given by the system reaches the caller.
            EXPECT_TRUE(result.error.contains("File too large")) << at << ": " << result.error.toStdString();
            EXPECT_EQ(read(path), old) << at;
            // The old file alone: the partly written temporary file has been removed.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name}) << at;
        }
    }
}

TEST_F(AtomicFileTest, AStagedWriteChangesNothingUntilFinished) {
    const QString path = home.root() + "/p/prefs.json";
    home.writeFile(path, "old");
    {
        // Goes out of scope without finish(), which has to remove the temporary file and leave the
        // target alone.
        AtomicFile::Staged dropped = AtomicFile::stage(path, "dropped");
        ASSERT_TRUE(dropped.result()) << dropped.result().error.toStdString();
        EXPECT_EQ(read(path), "old");
    }
    EXPECT_EQ(QDir(home.root() + "/p").entryList(QDir::Files | QDir::Hidden), QStringList{"prefs.json"});
    AtomicFile::Staged staged = AtomicFile::stage(path, "new");
    EXPECT_EQ(read(path), "old");
    // Only this call does the rename; until then readers of the path get the old bytes.
    EXPECT_TRUE(staged.finish());
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(QDir(home.root() + "/p").entryList(QDir::Files | QDir::Hidden), QStringList{"prefs.json"});
}

TEST_F(AtomicFileTest, TemporaryFilesAreHiddenWithAFixedSuffixAndNamedForTheirFile) {
    const QString folder = home.root() + "/sessions", name = "7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.json";
    home.writeFile(folder + "/" + name, "old");
    AtomicFile::Staged staged = AtomicFile::stage(folder + "/" + name, "new");
    ASSERT_TRUE(staged.result()) << staged.result().error.toStdString();
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    // Picks the entry that is not the target, so the sort order of the two names does not matter.
    const QString temporary = names[0] == name ? names[1] : names[0];
    EXPECT_TRUE(temporary.startsWith("." + name + ".")) << temporary.toStdString();
    EXPECT_TRUE(temporary.endsWith(".tmp")) << temporary.toStdString();
    EXPECT_EQ(AtomicFile::temporaryTarget(temporary), name);
    EXPECT_TRUE(staged.finish());

    struct Case {
        const char *name, *target;
    };
    // A temporary name needs both the leading dot and ".tmp"; what remains loses its last dotted
    // part. So ".a.json.k3j2a.tmp" gives "a.json", and ".a.json.tmp", which has no extra part,
    // gives just "a". An empty result means the name belongs to no target.
    for (const Case c : {Case{".a.json.k3j2a.tmp", "a.json"},
                         {"a.json.k3j2a", ""},
                         {"a.json.bad-20260131T140509Z", ""},
                         {".a.json.tmp", "a"},
                         {"..tmp", ""},
                         {".tmp", ""},
                         {".hidden", ""}})
        EXPECT_EQ(AtomicFile::temporaryTarget(c.name), c.target) << c.name;
    // The two functions must stay each other's inverse: a change to the name format has to be made
    // in both.
    EXPECT_EQ(AtomicFile::temporaryTarget(AtomicFile::temporaryName("a.json", "xy")), "a.json");
}

TEST_F(AtomicFileTest, AFolderThatWillNotSyncAfterTheRenameLeavesAWrittenFile) {
    const QString path = home.root() + "/p/prefs.json";
    home.writeFile(path, "old");
    // Fails the way fsync does, with -1 and errno set, for both calls that follow.
    AtomicFile::setFolderSync([](int) {
        errno = EIO;
        return -1;
    });
    const AtomicFile::Result result = AtomicFile::write(path, "new");
    const QString direct = AtomicFile::syncFolder(home.root() + "/p");
    // Puts the normal sync back. The replacement is not tied to one object, so it would otherwise
    // carry over into the last check here and into later tests.
    AtomicFile::setFolderSync(nullptr);
    EXPECT_TRUE(result) << result.error.toStdString();
    // A warning and not an error, because the rename has already happened and the new contents are
    // in place.
    EXPECT_EQ(result.warning, "cannot sync the folder " + home.root() + "/p: Input/output error");
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(direct, result.warning);
    EXPECT_EQ(AtomicFile::syncFolder(home.root() + "/p"), "");
}

// The gate is asked twice, at staging and again at the rename, and its optional step runs between
// the second answer and the rename.
TEST_F(AtomicFileTest, AGatedWriteRenamesOnlyWhileWantedAndAfterWhatMustComeFirst) {
    const QString path = home.root() + "/d/file.json";
    struct Case {
        const char *what;
        bool wantedAtStage, wantedAtRename;
        const char *beforeRename; // its error; nullptr: none set
        QByteArray left;          // at the path afterwards
        bool movedFirst;          // the step before the rename ran
    };
    for (const Case &c : {Case{"wanted", true, true, nullptr, "new", false},
                          {"wanted, with a step before", true, true, "", "new", true},
                          {"no longer wanted at the rename", true, false, "", "old", false},
                          {"not wanted when staged", false, false, "", "old", false},
                          {"the step before fails", true, true, "cannot move it", "old", true}}) {
        // Clears what the previous case left; the write after it makes the folder again.
        QDir(home.root() + "/d").removeRecursively();
        ASSERT_TRUE(AtomicFile::write(path, "old"));
        QMutex lock;
        bool wanted = c.wantedAtStage, movedFirst = false;
        // The lambda reads "wanted" by reference, so changing the variable between stage() and
        // finish() changes the gate's answer.
        const AtomicFile::Staged::Gate gate{&lock, [&] { return wanted; },
                                            c.beforeRename ? std::function<QString()>([&] {
                                                movedFirst = true;
                                                // An empty string means the step succeeded; any
                                                // other text is its error and stops the rename.
                                                return QString::fromUtf8(c.beforeRename);
                                            })
                                                           : std::function<QString()>()};
        AtomicFile::Staged staged = AtomicFile::stage(path, "new", {}, gate);
        EXPECT_EQ(staged.result().dropped, !c.wantedAtStage) << c.what;
        // Two files are the target and its temporary file. An unwanted write is dropped before a
        // temporary file is made, which leaves one.
        EXPECT_EQ(QDir(home.root() + "/d").entryList(QDir::Files | QDir::Hidden).size(),
                  c.wantedAtStage ? 2 : 1)
            << c.what;
        wanted = c.wantedAtRename;
        // When the write is no longer wanted, the step before the rename must not run either. When
        // the step itself fails, it has run but the old file stays.
        const AtomicFile::Result result = staged.finish(gate);
        EXPECT_EQ(read(path), c.left) << c.what;
        EXPECT_EQ(movedFirst, c.movedFirst) << c.what;
        // Being dropped is not a failure: only the step's own text appears as an error.
        EXPECT_EQ(result.error, c.beforeRename && *c.beforeRename ? c.beforeRename : "") << c.what;
        // Nothing staged is left beside the file.
        EXPECT_EQ(QDir(home.root() + "/d").entryList(QDir::Files | QDir::Hidden), QStringList{"file.json"})
            << c.what;
    }
}
