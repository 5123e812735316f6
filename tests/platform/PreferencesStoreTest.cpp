#include "platform/PreferencesStore.h"

#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

using namespace pevrix;
using pevrix::test::TempHomeTest;

class PreferencesStoreTest : public TempHomeTest {
protected:
    QString file() const { return home.configHome() + "/Pevrix/preferences.json"; }
    QJsonObject onDisk() const {
        QFile f(file());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
};

TEST_F(PreferencesStoreTest, KeepsEachTypeAndWritesAtOnce) {
    PreferencesStore &s = PreferencesStore::standard();
    EXPECT_EQ(s.filePath(), file());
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

    const QJsonObject disk = onDisk();
    EXPECT_EQ(disk.value("b"), QJsonValue(false));
    EXPECT_EQ(disk.value("d").toObject().value("$data").toString(), "AAF7fQ==");

    PreferencesStore fresh(file());
    EXPECT_EQ(fresh.all(), s.all());
    s.remove("s");
    EXPECT_FALSE(fresh.contains("s"));
}

TEST_F(PreferencesStoreTest, SeesAValueWrittenFromOutside) {
    PreferencesStore &s = PreferencesStore::standard();
    s.setString("apiBase", "https://a.example");
    EXPECT_EQ(s.string("apiBase"), "https://a.example");
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"apiBase":"https://b.example/api/","opacity":0.5})");
    f.close();
    EXPECT_EQ(s.string("apiBase"), "https://b.example/api/");
    EXPECT_EQ(s.number("opacity"), 0.5);
}

TEST_F(PreferencesStoreTest, UnreadableFileIsKeptAsideBeforeTheNextWrite) {
    QDir().mkpath(home.configHome() + "/Pevrix");
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    PreferencesStore s(file());
    EXPECT_FALSE(s.contains("x"));
    s.setBool("x", true);
    EXPECT_EQ(onDisk().value("x"), QJsonValue(true));
    const QStringList aside = QDir(home.configHome() + "/Pevrix").entryList({"preferences.json.bad-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(home.configHome() + "/Pevrix/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{not json");
}

TEST_F(PreferencesStoreTest, ReadsFromManyThreadsWhileWriting) {
    PreferencesStore &s = PreferencesStore::standard();
    s.setNumber("n", 0);
    std::atomic<bool> stop = false;
    std::atomic<int> bad = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop)
                if (!s.number("n")) ++bad;
        });
    for (int i = 1; i <= 200; ++i) s.setNumber("n", i);
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(s.number("n"), 200);
}

TEST(PreferencesStoreBlob, RejectsMalformedBlobs) {
    EXPECT_FALSE(PreferencesStore::decodeData(QJsonValue("AAF7fQ==")));
    EXPECT_FALSE(PreferencesStore::decodeData(QJsonObject{{"$data", "%%%"}}));
    EXPECT_FALSE(PreferencesStore::decodeData(QJsonObject{{"$data", "AA=="}, {"other", 1}}));
    EXPECT_EQ(PreferencesStore::decodeData(QJsonObject{{"$data", ""}}), QByteArray());
}
