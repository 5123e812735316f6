#include "platform/PreferencesStore.h"

#include "FileSizeLimit.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace pevrix;
using pevrix::test::TempHomeTest;

class PreferencesStoreTest : public TempHomeTest {
protected:
    QString file() const { return home.configHome() + "/Pevrix/preferences.json"; }
    QString folder() const { return home.configHome() + "/Pevrix"; }
    QStringList aside() const {
        return QDir(folder()).entryList({"preferences.json.bad-*"}, QDir::AllEntries | QDir::System,
                                        QDir::Name);
    }
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QJsonObject onDisk() const {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

TEST_F(PreferencesStoreTest, KeepsEachTypeAndWritesAtOnce) {
    PreferencesStore s(file());
    s.setBool("b", false);
    s.setNumber("n", 0.75);
    s.setString("s", "text");
    s.setData("d", QByteArray("\x00\x01{}", 4));

    EXPECT_EQ(s.boolValue("b"), false);
    EXPECT_EQ(s.number("n"), 0.75);
    EXPECT_EQ(s.string("s"), "text");
    EXPECT_EQ(s.data("d"), QByteArray("\x00\x01{}", 4));

    // Each reader accepts only its own type.
    EXPECT_FALSE(s.boolValue("s"));
    EXPECT_FALSE(s.string("b"));
    EXPECT_FALSE(s.number("s"));
    EXPECT_FALSE(s.data("s"));
    EXPECT_FALSE(s.contains("missing"));

    s.waitForWrites();
    EXPECT_TRUE(s.saved());
    const QJsonObject disk = onDisk();
    EXPECT_EQ(disk.value("b"), QJsonValue(false));
    EXPECT_EQ(disk.value("d").toObject().value("$data").toString(), "AAF7fQ==");

    PreferencesStore fresh(file());
    EXPECT_EQ(fresh.all(), s.all());
    s.remove("s");
    EXPECT_FALSE(fresh.contains("s"));
}

// Readers re-read on each announcement: every real change is told once, with its key, also when
// it is made on another thread; an equal value or the removal of a missing key tells no one.
TEST_F(PreferencesStoreTest, AnnouncesEachChangedKey) {
    PreferencesStore s(file());
    QStringList told;
    QObject::connect(&s, &PreferencesStore::changed, &s, [&](const QString &key) {
        told << key + "=" +
                    QString::fromUtf8(
                        QJsonDocument(QJsonObject{{"v", s.value(key)}}).toJson(QJsonDocument::Compact));
    });
    s.setBool("b", true);
    s.setBool("b", true);
    s.setString("s", "x");
    s.setNumber("b", 1);
    s.remove("s");
    s.remove("s");
    s.remove("missing");
    std::thread([&] { s.setString("t", "worker"); }).join();
    EXPECT_EQ(told.size(), 4);
    QCoreApplication::processEvents(); // the worker's announcement comes on this thread
    EXPECT_EQ(told, QStringList({R"(b={"v":true})", R"(s={"v":"x"})", R"(b={"v":1})", R"(s={})",
                                 R"(t={"v":"worker"})"}));
}

TEST_F(PreferencesStoreTest, SeesAValueWrittenFromOutside) {
    PreferencesStore s(file());
    s.setString("apiBase", "https://a.example");
    EXPECT_EQ(s.string("apiBase"), "https://a.example");
    s.waitForWrites();
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"apiBase":"https://b.example/api/","opacity":0.5})");
    f.close();
    EXPECT_EQ(s.string("apiBase"), "https://b.example/api/");
    EXPECT_EQ(s.number("opacity"), 0.5);
}

TEST_F(PreferencesStoreTest, UnreadableFileIsKeptAsideBeforeTheNextWrite) {
    for (const QByteArray &bad : {QByteArray("{not json"), QByteArray("[1,2]")}) {
        SCOPED_TRACE(bad.toStdString());
        home.writeFile(file(), bad);
        PreferencesStore s(file());
        EXPECT_FALSE(s.contains("x"));
        s.setBool("x", true);
        s.waitForWrites();
        EXPECT_TRUE(s.saved());
        EXPECT_EQ(onDisk().value("x"), QJsonValue(true));
        ASSERT_FALSE(aside().isEmpty());
        EXPECT_EQ(read(folder() + "/" + aside().last()), bad);
    }
    // Each bad file kept under a name of its own, even within one second.
    EXPECT_EQ(aside().size(), 2);
}

// The start moves a damaged file aside at once and learns where it went, whether it moves then or
// before a write; a readable file stays.
TEST_F(PreferencesStoreTest, AnUnreadableFileSetAsideSaysWhereItWent) {
    home.writeFile(file(), "{not json");
    PreferencesStore s(file());
    QSignalSpy found(&s, &PreferencesStore::setAsideFound);
    EXPECT_EQ(s.setAsideUnreadable(), "");
    ASSERT_EQ(aside().size(), 1);
    EXPECT_EQ(s.takeSetAside(), QStringList{folder() + "/" + aside()[0]});
    EXPECT_EQ(found.count(), 1);
    EXPECT_TRUE(s.takeSetAside().isEmpty());
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(s.setAsideUnreadable(), "");
    EXPECT_TRUE(s.all().isEmpty());

    s.setBool("x", true);
    s.waitForWrites();
    EXPECT_EQ(s.setAsideUnreadable(), "");
    EXPECT_EQ(aside().size(), 1);
    EXPECT_EQ(found.count(), 1);

    // Damaged while the program runs: the next write moves it and says so too.
    home.writeFile(file(), "[1,2]");
    s.setBool("y", true);
    s.waitForWrites();
    ASSERT_EQ(aside().size(), 2);
    EXPECT_EQ(found.count(), 2);
    EXPECT_EQ(s.takeSetAside(), QStringList{folder() + "/" + aside()[1]});
    EXPECT_EQ(onDisk(), (QJsonObject{{"y", true}})); // what the damaged file held is read as nothing

    // One that cannot be moved stays, with the reason.
    const QString path = folder() + "/" + QString(240, 'p');
    home.writeFile(path, "{not json");
    PreferencesStore stuck(path);
    testing::internal::CaptureStderr();
    EXPECT_NE(stuck.setAsideUnreadable(), "");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(path), "{not json");
    EXPECT_TRUE(stuck.takeSetAside().isEmpty());
}

// Opening a pipe for reading would block every reader; a folder holds no preferences either.
TEST_F(PreferencesStoreTest, WhatIsNoRegularFileIsNotReadAndKeptAside) {
    QDir().mkpath(folder());
    ASSERT_EQ(mkfifo(QFile::encodeName(file()).constData(), 0600), 0);
    PreferencesStore s(file());
    EXPECT_TRUE(s.all().isEmpty());
    s.setString("k", "v");
    s.waitForWrites();
    EXPECT_EQ(onDisk().value("k"), "v");
    ASSERT_EQ(aside().size(), 1);
    EXPECT_TRUE(QFileInfo(folder() + "/" + aside()[0]).exists());
    EXPECT_FALSE(QFileInfo(folder() + "/" + aside()[0]).isFile());
}

// Never write over what we could not read: the values live in memory, and the refusal is told once.
TEST_F(PreferencesStoreTest, AFileThatCannotBeSetAsideIsNeverWrittenOver) {
    // A name so long that ".bad-<time>" no longer fits beside it, though a temporary file would.
    const QString path = folder() + "/" + QString(240, 'p');
    home.writeFile(path, "{not json");
    PreferencesStore s(path);
    testing::internal::CaptureStderr();
    s.setBool("x", true);
    s.setNumber("n", 2);
    s.remove("x");
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(path), "{not json");
    s.waitForWrites();
    EXPECT_FALSE(s.saved());
    EXPECT_FALSE(s.writeError().isEmpty());
    EXPECT_EQ(s.number("n"), 2.0);
    EXPECT_FALSE(s.contains("x"));
    size_t times = 0;
    for (size_t at = told.find("not saved"); at != std::string::npos; at = told.find("not saved", at + 1))
        ++times;
    EXPECT_EQ(times, 1u) << told;

    // Mended from outside: read again, with this run's changes kept over it and written next time.
    home.writeFile(path, R"({"x":"outside","y":1})");
    EXPECT_EQ(s.number("y"), 1.0);
    EXPECT_FALSE(s.contains("x"));
    s.setBool("z", true);
    s.waitForWrites();
    EXPECT_TRUE(s.saved());
    EXPECT_EQ(QJsonDocument::fromJson(read(path)).object(), (QJsonObject{{"y", 1}, {"n", 2}, {"z", true}}));
}

// A full disk: the file keeps its bytes, the store says the change is not saved and why.
TEST_F(PreferencesStoreTest, ARefusedWriteLeavesTheFileAndIsReported) {
    for (const qsizetype size : {100, 8 * 1024, 20 * 1024}) {
        SCOPED_TRACE(size);
        PreferencesStore s(file());
        s.setString("apiBase", "https://a.example");
        s.waitForWrites();
        const QByteArray before = read(file());
        {
            test::FileSizeLimit full(before.size());
            s.setString("note", QString(size, u'n'));
        }
        EXPECT_EQ(s.string("note"), QString(size, u'n')); // kept for this run
        s.waitForWrites();
        EXPECT_FALSE(s.saved());
        EXPECT_TRUE(s.writeError().contains("File too large")) << s.writeError().toStdString();
        EXPECT_EQ(read(file()), before);
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"preferences.json"});
        s.remove("note"); // the next write carries the whole state again
        s.waitForWrites();
        EXPECT_TRUE(s.saved());
        EXPECT_TRUE(s.writeError().isEmpty());
    }
}

TEST_F(PreferencesStoreTest, ReadsFromManyThreadsWhileWriting) {
    PreferencesStore s(file());
    s.setNumber("n", 0);
    std::atomic<bool> stop = false;
    std::atomic<int> bad = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop)
                if (!s.number("n")) ++bad;
        });
    for (int i = 1; i <= 200; ++i)
        s.setNumber("n", i);
    stop = true;
    for (auto &t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(s.number("n"), 200);
}

TEST(PreferencesStoreBlob, RejectsMalformedBlobs) {
    EXPECT_FALSE(PreferencesStore::decodeData(QJsonValue("AAF7fQ==")));
    EXPECT_FALSE(PreferencesStore::decodeData(QJsonObject{{"$data", "%%%"}}));
    EXPECT_FALSE(PreferencesStore::decodeData(QJsonObject{{"$data", "AA=="}, {"other", 1}}));
    EXPECT_EQ(PreferencesStore::decodeData(QJsonObject{{"$data", ""}}), QByteArray());
}
