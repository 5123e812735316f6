// The update archive reader: regular files and folders under plain relative names pass, owner-only;
// any other entry, name or size refuses the whole archive.
#include "platform/UpdateArchive.h"
#include "TempHome.h"
#include "Ustar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// The output folder sits directly in the temporary home, so a name that climbs one level out of it
// lands in home.root(), where a test can look for it.
class UpdateArchiveTest : public TempHomeTest {
protected:
    // Goes through a file because the reader takes a path, and closes it first so that all bytes
    // are on disk. The output folder is made anew on each call, so nothing unpacked by an earlier
    // case can affect the next.
    UpdateArchive::Result unpack(const QByteArray &archive, const UpdateArchive::Limits &limits = {}) {
        const QString path = home.root() + "/update.tar";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(archive);
        file.close();
        QDir(out()).removeRecursively();
        EXPECT_TRUE(QDir().mkpath(out()));
        return UpdateArchive::unpack(path, out(), limits);
    }
    QString out() const { return home.root() + "/out"; }
};

TEST_F(UpdateArchiveTest, FilesAndFoldersArriveOwnerOnly) {
    // Not a multiple of tar's 512-byte block: 136 blocks hold 69,632 bytes and the last 368 share
    // a block with padding, which must not end up in the file.
    const QByteArray big(70'000, 'x');
    const auto result = unpack(Ustar()
                                   .add("bin/", {}, Ustar::Folder)
                                   .add("bin/pevrix", "#!/bin/sh\n", Ustar::File, {}, 0755)
                                   .add("share/icons/a b.png", big)
                                   .add("Info.json", "{}")
                                   .finish());
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    // Only regular files are listed, in archive order. The folder entry "bin/" is missing here,
    // and "share/icons" was created though no entry names it.
    EXPECT_EQ(result.files, (QStringList{"bin/pevrix", "share/icons/a b.png", "Info.json"}));
    QFile program(out() + "/bin/pevrix");
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_EQ(program.readAll(), "#!/bin/sh\n");
    // The mask leaves out the 0x0700 bits, which Qt reports for the current user, and keeps owner,
    // group and others. The entry's mode 0755 is not carried over.
    EXPECT_EQ(program.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner) << "never executable yet";
    QFile icon(out() + "/share/icons/a b.png");
    ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
    EXPECT_EQ(icon.readAll(), big);
    EXPECT_EQ(QFileInfo(out() + "/share/icons").permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(UpdateArchiveTest, AnythingButPlainFilesAndFoldersIsRefused) {
    struct Case {
        const char *what;
        QByteArray archive;
    };
    // Several cases put a valid entry before the bad one, so a refusal also has to leave the list
    // of files empty.
    const QList<Case> cases = {
        {"symlink", Ustar().add("a", "1").add("link", {}, Ustar::SymLink, "/etc/passwd").finish()},
        {"hard link", Ustar().add("a", "1").add("b", {}, Ustar::HardLink, "a").finish()},
        {"fifo", Ustar().add("pipe", {}, Ustar::Fifo).finish()},
        {"parent", Ustar().add("../x", "1").finish()},
        {"parent inside", Ustar().add("bin/../../x", "1").finish()},
        {"absolute", Ustar().add((home.root() + "/escaped").toUtf8(), "1").finish()},
        {"empty part", Ustar().add("bin//x", "1").finish()},
        {"dot part", Ustar().add("./x", "1").finish()},
        {"twice", Ustar().add("x", "1").add("x", "2").finish()},
        {"file then folder", Ustar().add("x", "1").add("x/y", "2").finish()},
        {"not a tar", QByteArray(4096, 'z')},
    };
    for (const Case &c : cases) {
        const auto result = unpack(c.archive);
        EXPECT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.files.isEmpty()) << c.what;
    }
    // These are the places the names aim at: the absolute path, and root/x for both "../x" and
    // "bin/../../x".
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/escaped"));
    EXPECT_FALSE(QFileInfo::exists(home.root() + "/x"));
}

TEST_F(UpdateArchiveTest, LimitsOfEntriesAndBytes) {
    // Three entries with nine bytes in total: limits of exactly 3 and 9 pass, and one less of
    // either refuses.
    const QByteArray three = Ustar().add("a", "123").add("b", "456").add("c", "789").finish();
    EXPECT_TRUE(unpack(three, {3, 9}).ok());
    EXPECT_FALSE(unpack(three, {2, 9}).ok()) << "too many entries";
    EXPECT_FALSE(unpack(three, {3, 8}).ok()) << "too many bytes";
}

TEST(UpdateArchive, SafeNames) {
    for (const char *good : {"a", "bin/pevrix", "share/a b/c.png", "...", ".hidden"})
        EXPECT_TRUE(UpdateArchive::safeName(good)) << good;
    // Only parts that are exactly "." or ".." are refused, so "..." and ".hidden" pass above.
    for (const char *bad : {"", "/a", "a/", "a//b", "./a", "a/.", "..", "a/../b"})
        EXPECT_FALSE(UpdateArchive::safeName(bad)) << bad;
}

} // namespace
