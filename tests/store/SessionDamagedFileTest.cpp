// What a start and a read find in the folder that is not a whole session file: a damaged file (what
// can be read of it is kept, line by line, and the file goes aside only once that copy is in place)
// and the unfinished saves of an earlier run (settled only when provably ours, judged by content).
#include "SessionStoreFixture.h"
#include "store/SessionJson.h"

#include <QRegularExpression>

namespace {

class SessionDamagedFileTest : public SessionStoreTest {
protected:
    static MeetingSession withLines(MeetingSession s, int n) {
        for (int i = 0; i < n; ++i)
            s.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You",
                            QString("Line %1 of the meeting").arg(i), kStart.addSecs(30 + i), std::nullopt});
        return s;
    }
    QByteArray fileBytes(const QString &name) const {
        QFile f(dir() + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(SessionDamagedFileTest, OneBadLineIsLeftOutAloneAndCounted) {
    MeetingSession s = withLines(make("Planning"), 6);
    s.chat = {{"Q1", "A1"}, {"Q2", "A2"}, {"Q3", "A3"}};
    QByteArray bytes = QJsonDocument(s.toJson()).toJson();
    // The third line's time has a fraction of a second; the second exchange has no answer.
    const QByteArray third = s.lines[2].time.toString(Qt::ISODate).toUtf8();
    bytes.replace(third, QByteArray(third).replace("Z", ".5Z"));
    bytes.replace("\"answer\": \"A2\"", "\"answer\": 2");
    home.writeFile(dir() + "/" + nameOf(s.id), bytes);

    auto store = makeStore();
    QList<TranscriptLine> kept = s.lines;
    kept.removeAt(2);
    ASSERT_TRUE(store->session(s.id));
    EXPECT_EQ(store->session(s.id)->lines, kept);
    EXPECT_EQ(store->session(s.id)->chat, (QList<SavedTurn>{{"Q1", "A1"}, {"Q3", "A3"}}));
    EXPECT_EQ(store->session(s.id)->title, "Planning");
    store->waitForWrites();
    EXPECT_TRUE(logText().contains("1 lines and 1 exchanges that could not be read left out"))
        << logText().toStdString();
    EXPECT_EQ(makeStore()->session(s.id)->lines, kept);
}

TEST_F(SessionDamagedFileTest, ADamagedFileFoundOnAFullDiskStaysUntilItsCopyLands) {
    const MeetingSession s = withLines(make("Planning"), 20);
    const QByteArray whole = QJsonDocument(s.toJson()).toJson();
    const QByteArray cut = whole.left(whole.size() * 9 / 10);
    home.writeFile(dir() + "/" + nameOf(s.id), cut);
    std::optional<MeetingSession> listed;
    {
        test::FileSizeLimit full(512); // the copy of what reads takes more
        auto store = makeStore();
        store->waitForWrites();
        QCoreApplication::processEvents();
        listed = store->session(s.id);
        ASSERT_TRUE(listed);
        EXPECT_EQ(fileBytes(nameOf(s.id)), cut);
        EXPECT_TRUE(files().filter(".bad-").isEmpty()) << files().join(", ").toStdString();
        // Read again while the disk is still full: the copy is still the program's.
        store->reload();
        EXPECT_EQ(store->session(s.id), listed);
        store->waitForWrites();
        EXPECT_EQ(fileBytes(nameOf(s.id)), cut);
    }
    // The next start, with room: the copy lands, then the damaged file goes aside.
    auto store = makeStore();
    store->waitForWrites();
    EXPECT_EQ(store->session(s.id), listed);
    ASSERT_EQ(files().filter(".bad-").size(), 1) << files().join(", ").toStdString();
    EXPECT_EQ(fileBytes(files().filter(".bad-")[0]), cut);
    EXPECT_EQ(makeStore()->session(s.id), listed);
}

TEST_F(SessionDamagedFileTest, TheProblemNamesAByteOfTheFile) {
    const QByteArray whole = QJsonDocument(withLines(make("Planning"), 3).toJson()).toJson();
    static const QRegularExpression at(QStringLiteral("byte (\\d+) of (\\d+)"));
    for (const QByteArray &bytes :
         {whole.left(whole.size() - 2), whole.left(40), QByteArray("{\"id\": x}")}) {
        const QString problem = SessionJson::problem(bytes);
        const QRegularExpressionMatch m = at.match(problem);
        if (!m.hasMatch()) continue; // named as its end
        EXPECT_GE(m.captured(1).toInt(), 1) << problem.toStdString();
        EXPECT_LE(m.captured(1).toInt(), m.captured(2).toInt()) << problem.toStdString();
    }
}

TEST_F(SessionDamagedFileTest, AnUnreadableFileIsLoggedSetAsideToldOnceAndWhatDecodesIsKept) {
    MeetingSession cut = make("Planning");
    cut.summary = "Notes that come after the lines in the file.";
    for (int i = 0; i < 20; ++i)
        cut.lines.append({QUuid::createUuid(), i % 2 ? "Them" : "You",
                          QString("Line %1 of the meeting").arg(i), kStart.addSecs(30 + i), std::nullopt});
    const QByteArray whole = QJsonDocument(cut.toJson()).toJson();
    const QByteArray cutBytes = whole.left(whole.size() * 9 / 10);
    home.writeFile(dir() + "/" + nameOf(cut.id), cutBytes);
    const QString garbage = anotherName();
    home.writeFile(dir() + "/" + garbage, "not json");
    writeSession(anotherName(), make("fine", kStart.addDays(-1)));

    auto store = makeStore();
    QSignalSpy told(store.get(), &SessionStore::setAsideFound);
    // The lines before the cut, as the session.
    ASSERT_EQ(store->sessions().size(), 2);
    const std::optional<MeetingSession> got = store->session(cut.id);
    ASSERT_TRUE(got);
    ASSERT_GE(got->lines.size(), 10);
    EXPECT_LT(got->lines.size(), 20);
    EXPECT_EQ(got->lines, cut.lines.first(got->lines.size()));
    EXPECT_EQ(got->startedAt, cut.lines.first().time); // the start was after the cut
    EXPECT_EQ(got->endedAt, cut.endedAt);

    ASSERT_TRUE(told.wait(10000));
    const QStringList setAside = store->takeSetAside();
    ASSERT_EQ(setAside.size(), 2) << setAside.join(", ").toStdString();
    for (const QString &path : setAside) {
        EXPECT_TRUE(path.startsWith(dir() + "/" + nameOf(cut.id) + ".bad-") ||
                    path.startsWith(dir() + "/" + garbage + ".bad-"))
            << path.toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == cutBytes || path.contains(garbage)) << path.toStdString();
    }
    EXPECT_TRUE(store->takeSetAside().isEmpty());
    const QString log = logText();
    EXPECT_TRUE(log.contains(dir() + "/" + garbage)) << log.toStdString();
    EXPECT_TRUE(log.contains("illegal value")) << log.toStdString();

    // What was taken is in the session's file now; nothing is set aside or told again.
    store->reload();
    auto again = makeStore();
    QSignalSpy toldAgain(again.get(), &SessionStore::setAsideFound);
    again->waitForWrites();
    QCoreApplication::processEvents();
    EXPECT_EQ(toldAgain.count(), 0);
    EXPECT_EQ(told.count(), 1);
    ASSERT_TRUE(again->session(cut.id));
    EXPECT_EQ(again->session(cut.id)->lines, got->lines);
    EXPECT_EQ(files().filter(".bad-").size(), 2);
}

TEST_F(SessionDamagedFileTest, AStartSettlesOnlyTheUnfinishedSavesItCanProveItsOwnAndJudgesThemByContent) {
    MeetingSession older = make("older");
    older.lines = {{QUuid::createUuid(), "You", "said before", kStart, std::nullopt}};
    MeetingSession newer = older;
    newer.lines.append({QUuid::createUuid(), "Them", "said after", kStart.addSecs(5), std::nullopt});
    const QByteArray olderBytes = QJsonDocument(older.toJson()).toJson(),
                     newerBytes = QJsonDocument(newer.toJson()).toJson();
    enum class Left { Older, Newer, CutLines, None };
    struct Case {
        const char *what;
        QString name; // of the file beside the session's file
        QByteArray bytes;
        QByteArray file; // the session's file; empty: none
        int age;         // of the file beside against the session's file, in seconds
        Left listed;
        bool stays; // the file beside is still there
    };
    const QString file = nameOf(older.id);
    const QString ours = "." + file + ".k3j2a.tmp";
    const Case cases[] = {
        {"whole and newer", ours, newerBytes, olderBytes, +10, Left::Newer, false},
        // A clock set back: the content decides, not the dates.
        {"whole with one more line, dated behind", ours, newerBytes, olderBytes, -600, Left::Newer, false},
        {"whole with a line fewer, dated ahead", ours, olderBytes, newerBytes, +600, Left::Newer, false},
        {"cut", ours, newerBytes.left(newerBytes.size() * 9 / 10), olderBytes, +10, Left::Older, false},
        {"empty", "." + file + ".x.tmp", "", olderBytes, +10, Left::Older, false},
        {"whole, with no file", ours, newerBytes, "", 0, Left::Newer, false},
        {"cut, with no file", ours, newerBytes.left(newerBytes.indexOf("said after")), "", 0, Left::CutLines,
         false},
        {"empty, with no file", "." + file + ".x.tmp", "", "", 0, Left::None, false},
        // An earlier version's unfinished save: put in place only when it holds more than the file.
        {"an earlier version's, whole and holding more", file + ".k3j2a", newerBytes, olderBytes, -10,
         Left::Newer, false},
        // Users' copies look the same: never put in place over more, never removed.
        {"a user's copy holding less, dated ahead", file + ".bak", olderBytes, newerBytes, +600, Left::Newer,
         true},
        {"a user's copy holding less, dated behind", file + ".old", olderBytes, newerBytes, -600, Left::Newer,
         true},
        {"a user's copy holding the same", file + ".1", newerBytes, newerBytes, +10, Left::Newer, true},
        {"a user's copy with no file beside", file + ".orig", newerBytes, "", 0, Left::None, true},
    };
    for (const Case &c : cases) {
        QDir(dir()).removeRecursively();
        const auto setTime = [](const QString &path, time_t seconds) {
            const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        };
        const time_t now = ::time(nullptr);
        if (!c.file.isEmpty()) {
            home.writeFile(dir() + "/" + file, c.file);
            setTime(dir() + "/" + file, now);
        }
        home.writeFile(dir() + "/" + c.name, c.bytes);
        setTime(dir() + "/" + c.name, now + c.age);
        home.writeFile(dir() + "/.notes.txt.abc.tmp", "another program's"); // not ours: left alone

        auto store = makeStore();
        store->waitForWrites();
        const std::optional<MeetingSession> got = store->session(older.id);
        switch (c.listed) {
        case Left::Older:
        case Left::CutLines:
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(got->lines, older.lines) << c.what;
            break;
        case Left::Newer:
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(got->lines, newer.lines) << c.what;
            break;
        case Left::None:
            EXPECT_FALSE(got) << c.what;
            break;
        }
        EXPECT_EQ(store->sessions().size(), got ? 1 : 0) << c.what;
        EXPECT_EQ(files().contains(c.name), c.stays) << c.what;
        QStringList left = files();
        left.removeAll(".notes.txt.abc.tmp");
        left.removeAll(c.name);
        for (const QString &name : left)
            EXPECT_TRUE(name == file || name.startsWith(file + ".bad-"))
                << c.what << ": " << name.toStdString();
        EXPECT_TRUE(files().contains(".notes.txt.abc.tmp")) << c.what;
    }
}

TEST_F(SessionDamagedFileTest, ASaveKilledBeforeItsRenameIsListedOnceWithItsNewestLines) {
    const QUuid id = QUuid::createUuid();
    QProcess child;
    child.start(PEVRIX_SESSION_SAVE_KILLED, {id.toString(QUuid::WithoutBraces)});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(test::waitFor(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("staged") || child.state() == QProcess::NotRunning;
        },
        30000))
        << out.toStdString();
    ASSERT_EQ(out, "staged\n");
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(files().size(), 2) << files().join(", ").toStdString(); // the file and the unfinished save

    auto store = makeStore();
    ASSERT_EQ(store->sessions().size(), 1) << titles(store->sessions()).join(", ").toStdString();
    EXPECT_EQ(store->sessions()[0].lines.size(), 2); // the save the kill stopped was whole
    store->waitForWrites();
    EXPECT_EQ(files(), QStringList{nameOf(id)});
    EXPECT_EQ(makeStore()->sessions().size(), 1);
}
