// Installing an update for real: the build's own install folder (cmake --install) is the running
// bundle, scripts/make-bundle's archive signed with a throwaway key is the download on the fake
// service, and variants of that archive are refused. Also the layout of the install folder and the
// restart helper with real processes.
#include "ServiceFixture.h"
#include "Ustar.h"
#include "platform/FileLock.h"
#include "platform/FolderSwap.h"
#include "platform/SignedManifest.h"
#include "shell/AppRelaunch.h"
#include "shell/Updater.h"
#include "store/AppSettings.h"
#include "store/Log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <map>

using namespace pevrix;
using namespace pevrix::test;

namespace {

const QString kSource = QStringLiteral(PEVRIX_SOURCE_DIR);
const QString kBuild = QStringLiteral(PEVRIX_BUILD_DIR);

// Runs a tool to its end and returns its standard output. A time-out or a non-zero exit is
// recorded as a test failure but doesn't stop the caller, which then gets whatever was printed.
QByteArray run(const QString &program, const QStringList &arguments, const QStringList &environment = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &pair : environment)
        env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// A file that can't be opened reads as empty, so a missing log or marker shows up as a failed
// comparison in the caller.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry of a tree: file digests and modes, link targets, folders.
std::map<QString, QString> treeOf(const QString &root) {
    // The keys are paths relative to the root, which lets trees in different places be compared
    // with ==. Of a file's mode only the executable bit is kept, so tests that need exact
    // permissions check them separately.
    std::map<QString, QString> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // Links are tested first, because isDir() follows a link and would report one that points
        // to a folder as a folder.
        if (info.isSymLink())
            tree[name] = "link " + info.symLinkTarget();
        else if (info.isDir())
            tree[name] = "folder";
        else
            tree[name] = QString::fromLatin1(SignedManifest::sha256(info.filePath())) +
                         (info.isExecutable() ? " exec" : "");
    }
    return tree;
}

struct File {
    QByteArray content;
    int mode = 0644;
};
using Files = std::map<QByteArray, File>;

// What the test suite builds once: keys, the build's install folder, the signed archive.
struct Kit {
    // Everything below is written under this folder, so deleting the kit removes the keys, the
    // install and the archive together.
    QTemporaryDir dir;
    QString key, otherKey;
    QByteArray publicKey;
    QString pristine; // cmake --install of this build
    QByteArray archive;
    Files files; // the archive's files
    qint64 build = 0;
};
// Set for the whole run of the suite and null outside it. The tests treat it as read-only: they
// copy the install folder and the file map before changing them.
Kit *kit = nullptr;

class UpdaterInstallTest : public ServiceTest {
public:
    // Installing and packing are slow, so they happen once for the suite. The order matters: the
    // key must exist before the archive is signed with it, and the archive before it is unpacked.
    // The files are then read back from the archive, so variants start from exactly what was
    // packed.
    static void SetUpTestSuite() {
        kit = new Kit;
        const QString root = kit->dir.path();
        kit->build = Updater::parseBuild(AppSettings::buildNumber());
        kit->key = root + "/update-key.pem";
        kit->otherKey = root + "/other-key.pem";
        run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", kit->key});
        run("openssl", {"genpkey", "-algorithm", "ed25519", "-out", kit->otherKey});
        kit->publicKey = run("openssl", {"pkey", "-in", kit->key, "-pubout", "-outform", "DER"});
        kit->pristine = root + "/pristine";
        run("cmake", {"--install", kBuild, "--prefix", kit->pristine, "--strip"});
        run(kSource + "/scripts/make-bundle", {kit->key, root + "/good.tar"}, {"BUILD=" + kBuild});
        kit->archive = readAll(root + "/good.tar");
        const QString unpacked = root + "/unpacked";
        QDir().mkpath(unpacked);
        run("tar", {"-xf", root + "/good.tar", "-C", unpacked});
        QDirIterator it(unpacked, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Modes are reduced to the two used here: 0755 for an executable file and 0644 for any
            // other.
            kit->files[QDir(unpacked).relativeFilePath(it.filePath()).toUtf8()] = {
                readAll(it.filePath()), it.fileInfo().isExecutable() ? 0755 : 0644};
        }
    }
    static void TearDownTestSuite() {
        delete kit;
        kit = nullptr;
    }

protected:
    void SetUp() override {
        // A failed suite set-up ends each test here, before it works with an empty archive.
        ASSERT_FALSE(kit->archive.isEmpty());
        // Both folder names contain a space, so each install, swap and start in these tests also
        // exercises paths that need care with quoting.
        apps = home.root() + "/opt dir";
        bundle = apps + "/Pevrix app";
        QDir().mkpath(apps);
        // Each test gets its own copy, since a successful install replaces it. The -a option keeps
        // the modes, which the comparison with the earlier tree relies on.
        run("cp", {"-a", kit->pristine, bundle});
        before = treeOf(bundle);
        service.route("GET", "/Pevrix.tar", FakeService::Reply::raw(200, kit->archive, "application/x-tar"));
    }

    // Returns an updater that has already done one check against a feed offering this kit's build
    // as 9.9. The running number decides the outcome: one below the kit's build gives an offer, an
    // equal one gives none. Options such as time-outs and swap steps pass straight through.
    std::unique_ptr<Updater> make(qint64 running, Updater::Options options = {}) {
        Updater::Services services{api,
                                   opener,
                                   bundle,
                                   running,
                                   kit->publicKey,
                                   [this] { ++quits; },
                                   [this](const QString &staging) {
                                       // Records the request without starting a process. The
                                       // answer is read from the fixture when the call comes, so a
                                       // test can set it before or after making the updater.
                                       relaunched.append(staging);
                                       return helperStarts;
                                   }};
        auto updater = std::make_unique<Updater>(services, options);
        // The updater is the context as well as the sender, so the connection ends with it. The
        // lambda takes the raw pointer because the unique_ptr itself is moved out to the caller.
        QObject::connect(updater.get(), &Updater::lastMessageChanged, updater.get(),
                         [this, u = updater.get()] { messages.append(u->lastMessage()); });
        service.route(
            "GET", "/api/v1/app/version",
            FakeService::Reply::json(
                {{"build", kit->build}, {"version", "9.9"}, {"download_url", downloadURL().toString()}}));
        bool done = false;
        updater->check(false, [&] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(updater->updateAvailable(), running < kit->build);
        // Drops what the check reported, so the first message a test sees comes from the install.
        messages.clear();
        return updater;
    }
    QUrl downloadURL() const { return service.base().resolved(QUrl("/Pevrix.tar")); }

    // Installs and waits for the end: a failure (installing off again) or the quit.
    void installAndWait(Updater &updater) {
        updater.install();
        // Two ends are possible, because a successful install stays in the installing state until
        // the process quits. Waiting for that flag alone would time out on success. The quit
        // counter is not reset here, so a second install in one test relies on the first not
        // having quit.
        ASSERT_TRUE(waitFor([&] { return !updater.installing() || quits > 0; }, 60000));
    }
    QStringList stagingFolders() const {
        // Staging folders are made beside the bundle, so the parent folder is searched. Hidden and
        // system entries count too, so that no leftover is overlooked.
        return QDir(apps).entryList({"pevrix-update-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }
    // `opens`: the failure says nothing about the file, so the browser may fetch it for a manual
    // install; a download that failed its checks is never offered.
    void expectRefused(Updater &updater, const QString &error, bool opens = true) {
        // Checks the whole promise of a failed install: the message, the browser, the bundle, the
        // staging folder, no quit, no restart and the log line. The error text must match exactly,
        // as it appears in both the message and the log.
        EXPECT_FALSE(updater.installing());
        EXPECT_EQ(updater.lastMessage(),
                  "Couldn't update automatically (" + error + ")." +
                      (opens ? " Opening the download instead."
                             : " The download couldn't be verified, so it wasn't opened."));
        EXPECT_EQ(opener.opened, opens ? QList<QUrl>{downloadURL()} : QList<QUrl>());
        EXPECT_EQ(treeOf(bundle), before) << "the running bundle is untouched";
        EXPECT_EQ(stagingFolders(), QStringList()) << "no staging left";
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(relaunched.isEmpty());
        Log::flush();
        EXPECT_TRUE(readAll(home.stateHome() + "/Pevrix/Pevrix.log")
                        .contains(("auto-update failed: " + error + "\n").toUtf8()));
    }

    // Writes the files in the map's order and adds no folder entries. Nothing is signed again, so
    // a changed file keeps the old manifest and signature unless the caller replaces them too.
    static QByteArray pack(const Files &files) {
        Ustar tar;
        for (const auto &[name, file] : files)
            tar.add(name, file.content, Ustar::File, {}, file.mode);
        return tar.finish();
    }
    // openssl reads the data from a file here, so the manifest is written out and closed first,
    // which flushes it to disk. The same file is truncated and reused by each call.
    static QByteArray signWith(const QString &key, const QByteArray &manifest) {
        const QString in = kit->dir.path() + "/to-sign";
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(manifest);
        f.close();
        return run("openssl", {"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", in});
    }

    QString apps, bundle;
    std::map<QString, QString> before;
    int quits = 0;
    bool helperStarts = true;
    QStringList relaunched;
    QStringList messages;
};

TEST_F(UpdaterInstallTest, ASignedNewerBundleIsSwappedInAndTheProgramRestarts) {
    auto updater = make(kit->build - 1);
    installAndWait(*updater);
    ASSERT_EQ(quits, 1) << updater->lastMessage().toStdString();

    // The messages in order: downloading (with its progress), installing, restarting.
    ASSERT_GE(messages.size(), 3);
    EXPECT_EQ(messages.first(), "Downloading Pevrix 9.9\u2026");
    EXPECT_EQ(messages.at(messages.size() - 2), "Installing\u2026");
    EXPECT_EQ(messages.last(), "Restarting\u2026");
    // Leaves out the first message and the last two. With five messages mid(1, 2) gives the two
    // progress texts, and with three it gives none, so a download too quick to report progress
    // still passes.
    for (const QString &m : messages.mid(1, messages.size() - 3))
        EXPECT_TRUE(m.startsWith("Downloading Pevrix 9.9\u2026 ")) << m.toStdString();
    EXPECT_TRUE(updater->installing()) << "until the process ends";

    // The new tree with the manifest's modes in place; the old one kept in the staging folder for
    // the helper to remove.
    ASSERT_EQ(relaunched.size(), 1);
    const QString staging = relaunched.first();
    // Being in the bundle's own parent folder lets the swap work by renaming within one place.
    EXPECT_EQ(QFileInfo(staging).absolutePath(), apps);
    EXPECT_TRUE(QFileInfo(staging).fileName().contains(
        QRegularExpression("^pevrix-update-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")));
    // The mask keeps Qt's owner, group and other bits and drops the separate set for the current
    // user, which depends on who runs the test. What remains here is 0700.
    EXPECT_EQ(QFileInfo(staging).permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"old"});
    EXPECT_EQ(treeOf(staging + "/old"), before);
    std::map<QString, QString> expected;
    for (const auto &[name, file] : kit->files)
        expected[QString::fromUtf8(name)] =
            QString::fromLatin1(QCryptographicHash::hash(file.content, QCryptographicHash::Sha256).toHex()) +
            (file.mode == 0755 ? " exec" : "");
    std::map<QString, QString> now = treeOf(bundle);
    // The expected map is built from the archive's files alone, so folder entries are taken out
    // before comparing. A file left over from the old tree would still show up as a difference.
    std::erase_if(now, [](const auto &entry) { return entry.second == "folder"; });
    EXPECT_EQ(now, expected);
    EXPECT_EQ(QFileInfo(bundle + "/bin/pevrix").permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                  QFile::ReadOther | QFile::ExeOther);
    EXPECT_EQ(QFileInfo(bundle + "/share").permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                  QFile::ReadOther | QFile::ExeOther);
    EXPECT_TRUE(opener.opened.isEmpty());

    Log::flush();
    const QByteArray log = readAll(home.stateHome() + "/Pevrix/Pevrix.log");
    EXPECT_TRUE(log.contains(" update: downloaded Pevrix.tar\n"));
    EXPECT_TRUE(log.contains(
        QStringLiteral(" update: verified build %1, swapping and restarting\n").arg(kit->build).toUtf8()));
    EXPECT_FALSE(log.contains("auto-update failed"));
}

TEST_F(UpdaterInstallTest, AHelperThatCannotStartKeepsTheProgramRunningAndSaysSo) {
    helperStarts = false;
    auto updater = make(kit->build - 1);
    installAndWait(*updater);
    // The failure has already been reported by now. The extra wait catches a quit that was
    // scheduled anyway and would come later.
    QTest::qWait(500); // longer than the restart delay
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(relaunched.size(), 1);
    EXPECT_FALSE(updater->installing());
    EXPECT_EQ(updater->lastMessage(), Updater::kRestartFailed);
    Log::flush();
    EXPECT_TRUE(readAll(home.stateHome() + "/Pevrix/Pevrix.log")
                    .contains("update: couldn't start the restart helper"));
}

TEST_F(UpdaterInstallTest, RefusedDownloads) {
    const QString notPevrix = "the installer didn't contain Pevrix";
    const QString notNewer = "the download wasn't a newer Pevrix";
    const QString badSignature = "signature check failed";
    // Works on a copy of the good files, so each case differs from a valid archive by one change.
    const auto edited = [](const std::function<void(Files &)> &change) {
        Files files = kit->files;
        change(files);
        return pack(files);
    };
    // Asserts that the text is present, since a replacement that matched nothing would leave a
    // valid file and test nothing. The manifest isn't updated, yet the expected error is about the
    // build and not the signature, so Info.json is judged before the signature.
    const auto editInfo = [](Files &files, const QByteArray &from, const QByteArray &to) {
        QByteArray &info = files["Info.json"].content;
        ASSERT_TRUE(info.contains(from));
        info.replace(from, to);
    };
    struct Case {
        const char *what;
        QByteArray archive;
        QString error;
        bool opens;
        int status = 200;
        // One below the archive's build, so the version check passes unless a case sets its own
        // number.
        qint64 running = kit->build - 1;
        qint64 maxDownload = qint64(1) << 30;
    };
    QByteArray withSymlink, withParent, withAbsolute;
    {
        // Holds all the good files and is copied for each variant, which adds a single bad entry.
        // The absolute name points into the temporary home, where the check at the end of the test
        // can look for it.
        Ustar tar;
        for (const auto &[name, file] : kit->files)
            tar.add(name, file.content, Ustar::File, {}, file.mode);
        withSymlink = Ustar(tar).add("share/link", {}, Ustar::SymLink, "/etc/passwd").finish();
        withParent = Ustar(tar).add("../x", "x").finish();
        withAbsolute = Ustar(tar).add((home.root() + "/abs").toUtf8(), "x").finish();
    }
    // Only the last two cases open the browser: a wrong status and a size over the limit say
    // nothing about the content. The others failed a check on what was downloaded. The limit in
    // the last case is one byte less than the archive.
    const QList<Case> cases = {
        {"another key",
         edited([](Files &f) { f["Manifest.sig"].content = signWith(kit->otherKey, f["Manifest"].content); }),
         badSignature, false},
        {"an edited Manifest",
         edited([](Files &f) { f["Manifest"].content.replace("644 Info.json", "755 Info.json"); }),
         badSignature, false},
        {"a changed file", edited([](Files &f) { f["bin/pevrix"].content.append('\n'); }), badSignature,
         false},
        {"an extra file", edited([](Files &f) {
             f["share/extra.txt"] = {"x", 0644};
         }),
         badSignature, false},
        {"a missing file",
         edited([](Files &f) { f.erase("share/icons/hicolor/16x16/apps/app.pevrix.overlay.png"); }),
         badSignature, false},
        {"no signature", edited([](Files &f) { f.erase("Manifest.sig"); }), badSignature, false},
        {"a symlink", withSymlink, notPevrix, false},
        {"../x", withParent, notPevrix, false},
        {"an absolute name", withAbsolute, notPevrix, false},
        {"the same build", kit->archive, notNewer, false, 200, kit->build},
        {"another identifier",
         edited([&](Files &f) { editInfo(f, "\"app.pevrix.overlay\"", "\"app.other.overlay\""); }), notNewer,
         false},
        {"no Info.json", edited([](Files &f) { f.erase("Info.json"); }), notNewer, false},
        {"not a tar", QByteArray(100'000, 'z'), notPevrix, false},
        {"a 206", kit->archive, "download failed", true, 206},
        {"over the cap", kit->archive, "the download was too large", true, 200, kit->build - 1,
         kit->archive.size() - 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The opener is shared by all the cases, so addresses from an earlier one would break the
        // comparison.
        opener.opened.clear();
        service.route("GET", "/Pevrix.tar",
                      FakeService::Reply::raw(c.status, c.archive, "application/x-tar"));
        Updater::Options options;
        options.maxDownload = c.maxDownload;
        auto updater = make(c.running, options);
        // make() used the real build number, so no update is on offer. The feed now claims one
        // build more and is asked again, which lets the install begin. The archive still carries
        // the running build, so its own Info.json has to stop it.
        if (c.running >= kit->build) { // the feed offers nothing: force the offer as an older check had
            service.route("GET", "/api/v1/app/version",
                          FakeService::Reply::json({{"build", kit->build + 1},
                                                    {"version", "9.9"},
                                                    {"download_url", downloadURL().toString()}}));
            bool done = false;
            updater->check(false, [&] { done = true; });
            ASSERT_TRUE(waitFor([&] { return done; }));
        }
        installAndWait(*updater);
        expectRefused(*updater, c.error, c.opens);
    }
    // The places where the two escaping names would land: the absolute path itself, and ../x seen
    // from a staging folder in apps.
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/abs"));
    EXPECT_FALSE(QFileInfo::exists(apps + "/x"));
}

TEST_F(UpdaterInstallTest, ARunningFolderWithForeignFilesIsNotSwapped) {
    home.writeFile(QDir(home.root()).relativeFilePath(bundle + "/lib/other-program.so"), "not ours");
    // Taken again because the added file is now part of the tree that has to stay unchanged.
    before = treeOf(bundle);
    auto updater = make(kit->build - 1);
    installAndWait(*updater);
    expectRefused(*updater, "Pevrix isn't in a folder it can update. Install it in a folder of its own");
    // The folder is checked before anything is fetched, so no download is wasted on an install
    // that can't be replaced.
    EXPECT_EQ(service.count("GET", "/Pevrix.tar"), 0);
}

// Where the file system can't exchange two names, the swap is two renames.
TEST_F(UpdaterInstallTest, AFailedSecondRenamePutsTheOldBundleBack) {
    Updater::Options options;
    int renames = 0;
    // Reporting EINVAL makes the swap fall back to renames. The first moves the old bundle aside,
    // the second is made to fail with EACCES, and the third has to bring the old bundle back.
    options.swap.exchange = [](const QString &, const QString &) { return EINVAL; };
    options.swap.rename = [&renames](const QString &from, const QString &to) {
        if (++renames == 2) return EACCES;
        return FolderSwap::rename(from, to);
    };
    auto updater = make(kit->build - 1, options);
    installAndWait(*updater);
    EXPECT_EQ(renames, 3) << "aside, in (failed), back";
    EXPECT_TRUE(updater->lastMessage().startsWith(
        "Couldn't update automatically (couldn't move the new version into place"));
    // The reason may carry more detail than the start checked above, so the text between the first
    // pair of brackets is taken from the message. The same text must then also be in the log.
    expectRefused(*updater, updater->lastMessage().section('(', 1).section(')', 0, 0));
}

TEST_F(UpdaterInstallTest, TheInstallFolderLayout) {
    const QJsonObject info = QJsonDocument::fromJson(readAll(kit->pristine + "/Info.json")).object();
    // Compares the whole object, so an additional key fails as well as a wrong value.
    EXPECT_EQ(info, (QJsonObject{{"identifier", "app.pevrix.overlay"},
                                 {"version", AppSettings::version()},
                                 {"build", kit->build}}));
    EXPECT_TRUE(info["build"].isDouble()) << "an integer, not text";

    // The manifest: every other file, sorted, with its digest and mode.
    QStringList names;
    QDirIterator it(kit->pristine, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ASSERT_FALSE(it.fileInfo().isSymLink());
        if (it.fileInfo().isFile()) names.append(QDir(kit->pristine).relativeFilePath(it.filePath()));
    }
    // The manifest can't contain its own digest, so it is the one file left out.
    names.removeAll("Manifest");
    // Sorted by UTF-8 bytes and not by language rules, so capitals come first: "Info.json" stands
    // before "bin/pevrix". The comparison below is byte for byte and depends on this order.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    QByteArray manifest;
    for (const QString &name : names) {
        const QFileInfo file(kit->pristine + "/" + name);
        // One line per file, in the form digest, mode, path, such as "<sha256> 644 Info.json".
        manifest += SignedManifest::sha256(file.filePath()) + (file.isExecutable() ? " 755 " : " 644 ") +
                    name.toUtf8() + "\n";
    }
    EXPECT_EQ(readAll(kit->pristine + "/Manifest"), manifest);
    EXPECT_TRUE(names.contains("bin/pevrix"));
    EXPECT_TRUE(QFileInfo(kit->pristine + "/bin/pevrix").isExecutable());

    run("desktop-file-validate", {kit->pristine + "/share/applications/app.pevrix.overlay.desktop"});
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(kit->pristine +
                          QStringLiteral("/share/icons/hicolor/%1x%1/apps/app.pevrix.overlay.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
    }
    // Together with the loop this shows there is one icon for each size and no other file among
    // them.
    EXPECT_EQ(names.filter("share/icons/").size(), 7);
}

// The restart helper, with real processes and a path with spaces: it waits for the old process
// (at most about 10 s), removes the staging folder, then starts bin/pevrix with --relaunched.
class RestartHelperTest : public TempHomeTest {
protected:
    void SetUp() override {
        // Spaces and double quotes in the path would break a helper that pasted it unquoted into a
        // shell command.
        const QString folder = home.root() + "/opt dir/Pevrix \"app\"/bin";
        ASSERT_TRUE(QDir().mkpath(folder));
        program = folder + "/pevrix";
        marker = home.root() + "/started";
        // The program is a small script that records its own path and arguments, one per line. It
        // writes to a .part file and renames it, so the marker exists only once it is complete and
        // can be read as soon as it appears.
        home.writeFile(QDir(home.root()).relativeFilePath(program),
                       ("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + marker + ".part'\nmv '" + marker +
                        ".part' '" + marker + "'\n")
                           .toUtf8());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        staging = home.root() + "/opt dir/pevrix-update-1 2";
        home.writeFile("opt dir/pevrix-update-1 2/old/bin/pevrix", "old");
        // Plays the old process. Its 60 seconds are well beyond the helper's wait, so it ends
        // during a test only when killed.
        old.start("sleep", {"60"});
        ASSERT_TRUE(old.waitForStarted());
    }
    void TearDown() override {
        old.kill();
        old.waitForFinished();
    }
    void expectStarted() {
        EXPECT_EQ(readAll(marker), (program + "\n--relaunched\n").toUtf8());
        // The marker already exists when this runs, so the staging folder must have been removed
        // before the new program started.
        EXPECT_FALSE(QFileInfo::exists(staging));
    }
    QString program, marker, staging;
    QProcess old;
};

TEST_F(RestartHelperTest, StartsTheNewProgramOnceTheOldOneHasEnded) {
    ASSERT_TRUE(AppRelaunch::startWaiter(program, old.processId(), staging));
    EXPECT_FALSE(waitFor([&] { return QFile::exists(marker); }, 600)) << "not while the old one runs";
    EXPECT_TRUE(QFileInfo::exists(staging));
    old.kill();
    // Also collects the ended child. Until then its process id would still exist, although it has
    // stopped running.
    old.waitForFinished();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 5000));
    expectStarted();
}

TEST_F(RestartHelperTest, StartsAnywayWhenTheOldOneNeverEnds) {
    ASSERT_TRUE(AppRelaunch::startWaiter(program, old.processId(), staging));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 20000));
    // Shows that the start came from the helper's time limit and not from the old process ending.
    EXPECT_EQ(old.state(), QProcess::Running);
    expectStarted();
}

} // namespace

namespace {

// The same install with one more file: what a newer version puts in place.
std::map<QString, QString> stageNewTree(const QString &from, const QString &tree) {
    // The target must not exist yet: cp would otherwise place the copy inside it.
    run("cp", {"-a", from, tree});
    QFile marker(tree + "/share/newer");
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("newer");
    marker.close();
    return treeOf(tree);
}

// In a child process: the swap, ended right after the first step that changes anything.
[[noreturn]] void swapAndEndAfterTheFirstStep(const QString &staging, const QString &bundle,
                                              bool canExchange) {
    // Wraps a real step so that the process ends as soon as the step returns. _Exit skips
    // destructors and exit handlers, so nothing gets a chance to tidy up, as in a crash. The last
    // return is not reached and only gives the lambda its type.
    const auto endAfter = [](int (*step)(const QString &, const QString &)) {
        return [step](const QString &a, const QString &b) {
            step(a, b);
            std::_Exit(0);
            return 0;
        };
    };
    FolderSwap::Steps steps;
    steps.exchange = endAfter(FolderSwap::exchange);
    if (!canExchange) steps.exchange = [](const QString &, const QString &) { return EINVAL; };
    steps.rename = endAfter(FolderSwap::rename);
    (void)FolderSwap::replace(staging + "/new", bundle, staging + "/old", steps);
    // Reached only if the swap returned without running a wrapped step. The different status makes
    // the caller's check fail.
    std::_Exit(1);
}

} // namespace

// A power cut or the out-of-memory killer between the steps of the swap: the install path holds a
// whole tree, old or new, once the program starts again, and that tree starts.
TEST_F(UpdaterInstallTest, AProcessEndedMidSwapLeavesAWorkingInstall) {
    for (const bool canExchange : {true, false}) {
        SCOPED_TRACE(canExchange ? "one exchange" : "two renames");
        // The first round may leave the newer tree in place, so each round starts from a fresh
        // copy of the old one.
        QDir(bundle).removeRecursively();
        run("cp", {"-a", kit->pristine, bundle});
        const QString staging = apps + "/pevrix-update-0F0F0F0F-0000-0000-0000-000000000000";
        ASSERT_TRUE(QDir().mkpath(staging));
        const auto newer = stageNewTree(kit->pristine, staging + "/new");

        // The swap runs in a child process, but its changes to the files remain for the checks
        // below. After one exchange the new tree is at the install path. After the first of two
        // renames nothing is there, and the old tree waits in the staging folder.
        EXPECT_EXIT(swapAndEndAfterTheFirstStep(staging, bundle, canExchange), ::testing::ExitedWithCode(0),
                    "");

        Updater::tidy(bundle); // the next start
        const auto now = treeOf(bundle);
        EXPECT_TRUE(now == before || now == newer) << "a whole tree at the install path";
        EXPECT_EQ(stagingFolders(), QStringList());
        QProcess program;
        // A snapshot into a folder that doesn't exist ends with status 2. Getting that status
        // shows that the installed program loads and reaches its own code, without needing a
        // display.
        program.start(bundle + "/bin/pevrix", {"--snapshot", home.root() + "/no such folder"});
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 2) << program.readAllStandardError().toStdString();
    }
}

// A crash leaves its staging folder (up to the size of an install); the next start or install
// removes it, but never one another install is using.
TEST_F(UpdaterInstallTest, LeftoverStagingFoldersAreRemoved) {
    const QString crashed = apps + "/pevrix-update-1", inUse = apps + "/pevrix-update-2";
    home.writeFile(QDir(home.root()).relativeFilePath(crashed + "/Pevrix.tar"), "partial");
    home.writeFile(QDir(home.root()).relativeFilePath(inUse + "/Pevrix.tar"), "downloading");
    FileLock other;
    // The lock is held until the test ends, so it is still in place while tidy runs. It is the
    // only difference that matters between the two folders, as both hold a partial download.
    ASSERT_TRUE(other.tryLock(inUse));
    Updater::tidy(bundle);
    EXPECT_EQ(stagingFolders(), QStringList{"pevrix-update-2"});
    EXPECT_EQ(treeOf(bundle), before);
}

// Stalled downloads end, with a short idle time-out and deadline in place of a minute and hours.
TEST_F(UpdaterInstallTest, AStalledDownloadEndsAndCanBeTriedAgain) {
    // Declares 1000 bytes but sends fewer, so the download can't complete and has to be ended by
    // one of the two limits.
    const auto trickle = [](int bytes, int everyMs) {
        FakeService::Reply reply(200);
        reply.declareLength(1000);
        for (int i = 0; i < bytes; ++i)
            reply.send("x", everyMs);
        return reply;
    };
    struct Case {
        const char *what;
        FakeService::Reply reply;
        int idleMs, deadlineMs;
        QString error;
    };
    // In the first three cases the silence outlasts the 300 ms idle limit. In the last a byte
    // comes about every 50 ms, far inside its 10 second idle limit, so only the 1.5 second
    // deadline can end it.
    const QList<Case> cases = {
        {"headers then silence", FakeService::Reply(200).declareLength(1000).send("x").stall(), 300, 60000,
         "the download stalled"},
        {"a byte every second", trickle(30, 1000), 300, 60000, "the download stalled"},
        {"never answered", FakeService::Reply::noAnswer(), 300, 60000, "the download stalled"},
        {"a steady trickle past the deadline", trickle(200, 50), 10000, 1500, "the download took too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        opener.opened.clear();
        service.route("GET", "/Pevrix.tar", c.reply);
        Updater::Options options;
        options.idleMs = c.idleMs;
        options.deadlineMs = c.deadlineMs;
        auto updater = make(kit->build - 1, options);
        installAndWait(*updater);
        expectRefused(*updater, c.error);
        // The offer survives the failure, so the user needs no new check before another attempt.
        EXPECT_TRUE(updater->updateAvailable()) << "the update row can try again";
    }
}

TEST_F(UpdaterInstallTest, AQuitDuringTheDownloadRemovesTheStagingFolder) {
    service.route("GET", "/Pevrix.tar", FakeService::Reply(200).declareLength(1000).send("x").stall());
    auto updater = make(kit->build - 1);
    updater->install();
    // Waits until the request has reached the service, so the updater is destroyed in the middle
    // of a download that would not finish by itself.
    ASSERT_TRUE(waitFor([&] { return service.count("GET", "/Pevrix.tar") == 1; }));
    ASSERT_EQ(stagingFolders().size(), 1);
    // Destroying the updater is what a quit does to it here. The folder must be gone when the
    // destructor returns, as no event loop runs before the next check.
    updater.reset();
    EXPECT_EQ(stagingFolders(), QStringList());
}
