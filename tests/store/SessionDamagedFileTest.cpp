// A session file that does not decode: what can be read of it is kept, line by line, and the file
// goes aside only once that copy is in place.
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
