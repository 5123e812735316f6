/*
 * Runs the one-time move of preferences and files from the former program's profile into the
 * current one, inside a temporary home. A test fills the former store and folder, calls migrate(),
 * then compares the current store, the new folder and the log with what should have arrived. Most
 * checks compare whole trees or whole preference objects, so an entry too many fails as surely as
 * one missing. The tests also pin that entries already present win, that links stay links, that
 * unreadable input is logged without stopping the rest, and that a second run does nothing.
 */
#include "store/LegacyMigration.h"

#include "ProfileLog.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"
#include "store/HotKeyBinding.h"
#include "store/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <filesystem>
#include <map>
#include <sys/stat.h>

using namespace pevrix;
using pevrix::test::TempHomeTest;
namespace fs = std::filesystem;

namespace {
// std::filesystem gets the same encoded bytes that Qt uses for the file name.
std::string local(const QString &s) {
    return QFile::encodeName(s).toStdString();
}

// Access bits of a path, links not followed.
unsigned mode(const QString &path) {
    struct stat st {};
    // 0xFFFF lies outside the 07777 mask, so a path that is missing can't match an expected mode
    // by chance.
    if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}
} // namespace

// Holds the former and the current preferences side by side in the temporary home, with helpers to
// fill the former folder and to read back what a run left.
class LegacyMigrationTest : public TempHomeTest {
protected:
    // Members are initialised in the order they are declared, and the log and both stores below
    // are built from paths, so it has to stay first.
    Paths paths = Paths::fromEnvironment();
    test::ProfileLog profileLog{paths};
    PreferencesStore former{paths.preferencesFile("app.quorvel.overlay")};
    PreferencesStore currentStore{paths.preferencesFile()};
    PreferencesStore &current() { return currentStore; }
    AppSettings settings() { return AppSettings(currentStore); }
    // The former program's file is read as a file: the writes made here land first.
    void migrate() {
        former.waitForWrites();
        // The store passed in is the one the tests read through current(), so results show without
        // reopening the file.
        LegacyMigration::run(paths, currentStore);
    }
    QString formerFolder() const { return paths.legacyFolderPath(); }
    QString appFolder() const { return paths.appFolderPath(); }

    void writeFormer(const QString &relative, const QByteArray &content) const {
        home.writeFile(formerFolder() + "/" + relative, content);
    }
    static QByteArray read(const QString &path) {
        QFile f(path);
        // The marker text keeps an absent or unreadable file apart from an empty one, which reads
        // as "".
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every entry below a folder (links not followed) with its content or link target.
    static std::map<QString, QByteArray> tree(const QString &root) {
        // The map sorts by relative path, so two trees compare equal whatever order the iterator
        // visits them in. Access bits are not recorded; the tests check those through mode().
        std::map<QString, QByteArray> t;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            const QString rel = QDir(root).relativeFilePath(path);
            // Links must be tested first, because isDir() follows them and a link to a folder
            // would be taken for a folder. symLinkTarget() gives an absolute path, so equal
            // relative links under two roots differ here; the link test compares with read_symlink
            // instead.
            if (info.isSymLink())
                t[rel] = "link:" + QFile::encodeName(info.symLinkTarget());
            else if (info.isDir())
                t[rel] = "dir";
            else
                t[rel] = read(path);
        }
        return t;
    }
    QStringList logLines() const {
        // Lines are queued by the logger, so they must be flushed before the file is read. A log
        // that was not created gives an empty list.
        Log::flush();
        QFile f(paths.logFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(LegacyMigrationTest, FreshInstallOnlySetsTheMarkerAndDropsModelChoices) {
    current().setString("model", "gpt-x");
    current().setString("transcriptionModel", "whisper-y");
    current().setBool("saveChats", false);
    migrate();
    // The whole object is compared: both model choices must be gone, the unrelated setting kept,
    // and the marker set although there was nothing to migrate.
    EXPECT_EQ(current().all(), (QJsonObject{{"migratedFromQuorvel", true}, {"saveChats", false}}));
    EXPECT_TRUE(settings().migratedFromQuorvel());
    EXPECT_FALSE(QFileInfo::exists(appFolder()));
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(LegacyMigrationTest, CopiesFormerPreferencesUnchangedInType) {
    const QByteArray hotkeys = R"({"ask":{"keyCode":40,"modifiers":2048,"key":"K"}})";
    former.setBool("hideFromScreenShare", false);
    former.setNumber("opacity", 0.4);
    former.setString("activeMode", "sales");
    former.setData("hotkeys.v2", hotkeys);
    former.setValue("recentThings", QJsonArray{1, "two"});
    former.setBool("saveChats", false);
    former.setString("model", "old-model");
    former.setString("transcriptionModel", "old-transcriber");
    // These belong to the system's own keys and must not cross over. The two near misses below,
    // "Nsx" and "apple.x", must.
    for (const char *system : {"NSWindow Frame main", "AppleLanguages", "com.apple.trackpad", "NSFoo"})
        former.setString(system, "system");
    former.setString("Nsx", "kept"); // the filter is case-sensitive
    former.setString("apple.x", "kept");
    // The key is set on both sides with different values, so the result tells which side won:
    // true, the current one.
    current().setBool("saveChats", true);

    migrate();

    // Types must survive as well: the number stays a number, the array keeps its mixed elements,
    // and the hot key data stays in the encoded form that load() reads below.
    EXPECT_EQ(current().all(), (QJsonObject{{"migratedFromQuorvel", true},
                                            {"hideFromScreenShare", false},
                                            {"opacity", 0.4},
                                            {"activeMode", "sales"},
                                            {"hotkeys.v2", PreferencesStore::encodeData(hotkeys)},
                                            {"recentThings", QJsonArray{1, "two"}},
                                            {"saveChats", true},
                                            {"Nsx", "kept"},
                                            {"apple.x", "kept"}}));
    EXPECT_FALSE(settings().hideFromScreenShare());
    EXPECT_EQ(HotKeyBinding::load(current()).at(HotKeyAction::ask), (HotKeyBinding{40, 2048, "K"}));
    // The former domain is left as it was.
    EXPECT_EQ(former.string("model"), "old-model");
}

TEST_F(LegacyMigrationTest, CopiesTheFormerFolderOnce) {
    writeFormer("modes.json", R"({"modes":[]})");
    writeFormer("sessions/A.json", "a");
    writeFormer("sessions/B.json", "b");
    writeFormer("sessions/archive/C.json", "c");
    writeFormer(".hidden", "h");
    writeFormer("session.json", R"({"email":"e"})");
    // Starts wider than the 0600 expected after the run, so the tighter mode can't simply have
    // been copied from the source.
    chmod(QFile::encodeName(formerFolder() + "/session.json").constData(), 0644);
    const auto before = tree(formerFolder());

    migrate();

    // tree() ignores access bits, so this holds although session.json changes its mode on the way.
    EXPECT_EQ(tree(appFolder()), before);
    EXPECT_EQ(mode(appFolder() + "/session.json"), 0600u);
    EXPECT_EQ(mode(appFolder()), 0700u);
    EXPECT_EQ(tree(formerFolder()), before); // nothing taken away

    // A second run changes nothing, even with new former keys and files.
    const QJsonObject prefs = current().all();
    former.setString("autoModel", "newer");
    // An existing sessions folder is not merged even on a first run, so D.json alone would prove
    // little. The new top-level file and the removed .hidden are what a repeated copy would bring
    // in.
    writeFormer("sessions/D.json", "d");
    writeFormer("notes.txt", "n");
    QFile::remove(appFolder() + "/.hidden");
    const auto migrated = tree(appFolder());
    migrate();
    EXPECT_EQ(current().all(), prefs);
    EXPECT_EQ(tree(appFolder()), migrated);
}

TEST_F(LegacyMigrationTest, CurrentEntriesWin) {
    writeFormer("modes.json", "former");
    writeFormer("sessions/A.json", "former a");
    writeFormer("sessions/B.json", "former b");
    writeFormer("session.json", "former session");
    // One file and one folder exist beforehand, and session.json does not. The decision is made
    // per top-level entry: B.json stays out because its folder is there, while session.json is
    // still copied.
    home.writeFile(appFolder() + "/modes.json", "current");
    home.writeFile(appFolder() + "/sessions/A.json", "current a");

    migrate();

    EXPECT_EQ(read(appFolder() + "/modes.json"), "current");
    // An existing folder is left untouched, not merged.
    EXPECT_EQ(tree(appFolder() + "/sessions"), (std::map<QString, QByteArray>{{"A.json", "current a"}}));
    EXPECT_EQ(read(appFolder() + "/session.json"), "former session");
}

TEST_F(LegacyMigrationTest, LinksAreCopiedAsLinksAndNeverFollowed) {
    const QString outside = home.root() + "/outside";
    home.writeFile(outside + "/secret.txt", "secret");
    home.writeFile(outside + "/session.json", "outside session");
    // If the tightening of session.json followed the link, this file outside the profile would
    // drop to 0600, which the check at the end would show.
    chmod(QFile::encodeName(outside + "/session.json").constData(), 0644);
    writeFormer("modes.json", "modes");
    // The "sessions/up" link needs a real folder to stand in, since create_symlink makes no
    // parents.
    QDir().mkpath(formerFolder() + "/sessions");
    struct Link {
        const char *name;
        QString target;
    };
    const Link links[] = {
        {"outside-dir", outside},
        {"secret.txt", outside + "/secret.txt"},
        {"modes-link.json", "modes.json"},
        {"session.json", outside + "/session.json"},
        {"sessions/up", "../../../outside"},
        {"dangling", "no/such/file"},
    };
    for (const Link &l : links)
        fs::create_symlink(local(l.target), local(formerFolder() + "/" + l.name));

    migrate();

    for (const Link &l : links) {
        const QString copied = appFolder() + "/" + l.name;
        EXPECT_TRUE(fs::is_symlink(local(copied))) << l.name;
        // The stored target is compared as text, so a relative link must stay relative and a
        // dangling one must be kept as it is.
        EXPECT_EQ(fs::read_symlink(local(copied)), local(l.target)) << l.name;
    }
    EXPECT_EQ(read(appFolder() + "/modes.json"), "modes");
    // The file a link points to keeps its access rights.
    EXPECT_EQ(mode(outside + "/session.json"), 0644u);
    // Still the two files made above: nothing was written into the outside folder through a copied
    // link.
    EXPECT_EQ(tree(outside).size(), 2u);
}

TEST_F(LegacyMigrationTest, FailuresAreLoggedAndTheRestStillCopied) {
    home.writeFile(paths.preferencesFile("app.quorvel.overlay"), "{not json");
    writeFormer("modes.json", "modes");
    QDir().mkpath(formerFolder() + "/sessions");
    // Opening a pipe for reading waits for a writer, so a copy that treated it as a plain file
    // would hang the test.
    ASSERT_EQ(mkfifo(QFile::encodeName(formerFolder() + "/sessions/pipe").constData(), 0600), 0);
    writeFormer("sessions/A.json", "a");

    migrate();

    // The marker is set despite the failures, so the parts that failed do not hold the migration
    // open for another run.
    EXPECT_TRUE(settings().migratedFromQuorvel());
    EXPECT_EQ(read(appFolder() + "/modes.json"), "modes");
    EXPECT_EQ(read(appFolder() + "/sessions/A.json"), "a");
    // symlink_status does not follow links, so a dangling link left in place of the pipe would
    // count as existing too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(local(appFolder() + "/sessions/pipe"))));
    const QStringList lines = logLines();
    // One line for each failure, the preferences first and the folder after them.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("migration: former preferences unreadable")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("migration: skipped sessions/pipe")) << lines[1].toStdString();
}

TEST_F(LegacyMigrationTest, FormerFolderThatIsAFileIsLogged) {
    // A plain file stands where the folder should be, so no entry can be listed and no new folder
    // may appear.
    home.writeFile(formerFolder(), "not a folder");
    migrate();
    EXPECT_TRUE(settings().migratedFromQuorvel());
    EXPECT_FALSE(QFileInfo::exists(appFolder()));
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("migration: former folder unreadable")) << lines[0].toStdString();
}

TEST_F(LegacyMigrationTest, FormerPreferencesThatAreAPipeAreLoggedNotRead) {
    // mkfifo makes no parent folders, and nothing has been written to the former store in this
    // test to create them.
    QDir().mkpath(QFileInfo(paths.preferencesFile("app.quorvel.overlay")).absolutePath());
    ASSERT_EQ(mkfifo(QFile::encodeName(paths.preferencesFile("app.quorvel.overlay")).constData(), 0600), 0);
    migrate(); // reading the pipe would block the launch
    EXPECT_TRUE(settings().migratedFromQuorvel());
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("migration: former preferences unreadable")) << lines[0].toStdString();
}
