// The snapshot renderer's demo data and the overlay's measuring, without the program.
#include "platform/CalendarFiles.h"
#include "platform/Paths.h"
#include "settings_window/CalendarPage.h"
#include "shell/SnapshotDemo.h"
#include "shell/SnapshotRun.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace pevrix;

namespace {

// Sets TZ for the object's life.
class ZoneScope {
public:
    // The old value is saved as an optional before the new one goes in, so that an unset TZ and an
    // empty one stay different: the destructor removes the variable in the first case and writes
    // it back in the second.
    explicit ZoneScope(const char *zone)
        : m_saved(qEnvironmentVariableIsSet("TZ") ? std::optional(qgetenv("TZ")) : std::nullopt) {
        qputenv("TZ", zone);
    }
    ~ZoneScope() {
        if (m_saved)
            qputenv("TZ", *m_saved);
        else
            qunsetenv("TZ");
    }

private:
    std::optional<QByteArray> m_saved;
};

struct StartCase {
    const char *zone;
    QDate today;
    int dayOffset;
    QTime time;
    // The result is compared as an instant, since local time can't tell the two passes of a
    // repeated hour apart. 02:30 in Berlin on 25 October 2026 is 00:30 UTC in summer time and
    // 01:30 UTC in winter time.
    QDateTime expectedUtc;
};

TEST(SnapshotDemo, SampleStartsTakeTheNextTimeAcrossAGapAndTheFirstOfARepeatedHour) {
    const auto utc = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    };
    const StartCase cases[] = {
        // An ordinary summer day: the listed wall-clock time, later than now on the same day.
        {"Europe/Berlin", QDate(2026, 6, 10), 0, QTime(10, 12), utc(2026, 6, 10, 8, 12)},
        {"Europe/Berlin", QDate(2026, 6, 10), -3, QTime(11, 12), utc(2026, 6, 7, 9, 12)},
        // 02:00 to 03:00 does not exist on 29 March: the first time after the gap.
        {"Europe/Berlin", QDate(2026, 3, 29), 0, QTime(2, 30), utc(2026, 3, 29, 1, 0)},
        {"Europe/Berlin", QDate(2026, 3, 30), -1, QTime(2, 30), utc(2026, 3, 29, 1, 0)},
        // 02:00 to 03:00 happens twice on 25 October: the first, still in summer time.
        {"Europe/Berlin", QDate(2026, 10, 25), 0, QTime(2, 30), utc(2026, 10, 25, 0, 30)},
        {"Europe/Berlin", QDate(2026, 10, 26), -1, QTime(15, 12), utc(2026, 10, 25, 14, 12)},
        // A clock change at midnight: the day itself starts at 01:00.
        {"America/Sao_Paulo", QDate(2018, 11, 4), 0, QTime(0, 30), utc(2018, 11, 4, 3, 0)},
        {"America/Sao_Paulo", QDate(2018, 11, 4), 0, QTime(9, 12), utc(2018, 11, 4, 11, 12)},
    };
    for (const StartCase &c : cases) {
        ZoneScope zone(c.zone);
        // Built after the zone is set, because Qt::LocalTime is resolved through TZ. Noon lies
        // outside the gaps and repeated hours in the table, so the reference time itself has one
        // meaning on each listed day.
        const QDateTime now(c.today, QTime(12, 0), Qt::LocalTime);
        const QDateTime start = Snapshot::Demo::sampleStart(now, c.dayOffset, c.time);
        EXPECT_EQ(start.toUTC(), c.expectedUtc)
            << c.zone << " " << c.today.toString(Qt::ISODate).toStdString() << " " << c.dayOffset << " "
            << c.time.toString().toStdString() << ": " << start.toString(Qt::ISODate).toStdString();
    }
}

TEST(SnapshotDemo, SampleSessionsAreTheFourListedOnesNewestFirst) {
    ZoneScope zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 6, 10), QTime(9, 30), Qt::LocalTime);
    const QList<MeetingSession> sessions = Snapshot::Demo::sampleSessions(now);
    ASSERT_EQ(sessions.size(), 4);
    const QStringList titles{"Pricing call", "", "", "Weekly sync"};
    // In seconds, in the order of the titles: 32, 2, 64 and 18 minutes.
    const int lengths[] = {1920, 120, 3840, 1080};
    for (int i = 0; i < 4; ++i) {
        const MeetingSession &s = sessions[i];
        EXPECT_EQ(s.title, titles[i]);
        ASSERT_TRUE(s.endedAt);
        EXPECT_EQ(s.startedAt.secsTo(*s.endedAt), lengths[i]);
        if (i > 0) {
            EXPECT_GT(sessions[i - 1].startedAt, s.startedAt);
        }
        // Stops the test here if the count is wrong, as the next check indexes the first line.
        ASSERT_EQ(s.lines.size(), 2);
        EXPECT_EQ(s.lines[0].time, s.startedAt);
        EXPECT_EQ(s.summary.size(), 149);
        EXPECT_EQ(s.attendees.value_or(QStringList()).size(), 2);
        EXPECT_TRUE(s.chat.isEmpty());
        EXPECT_FALSE(s.kind);
    }
    // Today's first session starts after now.
    EXPECT_GT(sessions[0].startedAt, now);
    // With now at 09:30 the newest session begins 42 minutes ahead, so this list deliberately
    // includes a start in the future.
    EXPECT_EQ(sessions[0].startedAt.toLocalTime().time(), QTime(10, 12));
    EXPECT_EQ(Snapshot::Demo::examAnswer().size(), 218);
}

TEST(SnapshotDemo, TheScreenshotHasItsTitleBarAndGreyLinesOnWhite) {
    const std::optional<QByteArray> jpeg = Snapshot::Demo::screenshotJpeg();
    ASSERT_TRUE(jpeg);
    QImage image;
    ASSERT_TRUE(image.loadFromData(*jpeg, "JPEG"));
    ASSERT_EQ(image.size(), QSize(320, 200));
    struct Probe {
        QPoint at;
        QColor colour;
    };
    // Each point lies inside a flat area, away from edges where JPEG compression blurs colours.
    // The channels may still differ by 12 from the drawn colour, because the format is lossy.
    const Probe probes[] = {
        {{120, 48}, QColor(102, 77, 230)},   // the title bar
        {{150, 93}, QColor(142, 142, 147)},  // the first grey line
        {{150, 165}, QColor(142, 142, 147)}, // the last grey line
        {{150, 105}, Qt::white},             // between two lines
        {{300, 20}, Qt::white},              // the margin
    };
    for (const Probe &p : probes) {
        const QColor got = image.pixelColor(p.at);
        EXPECT_NEAR(got.red(), p.colour.red(), 12) << p.at.x() << "," << p.at.y();
        EXPECT_NEAR(got.green(), p.colour.green(), 12) << p.at.x() << "," << p.at.y();
        EXPECT_NEAR(got.blue(), p.colour.blue(), 12) << p.at.x() << "," << p.at.y();
    }
}

// A stand-in overlay that reports a height the way the real one does: queued, after it shows.
class Reporter : public QWidget {
public:
    Reporter(std::function<void(qreal)> onHeight, std::function<std::optional<qreal>(QWidget *)> height)
        : m_onHeight(std::move(onHeight))
        , m_height(std::move(height)) {}

protected:
    // The zero timer delivers the height from the event loop, after the show has returned. Passing
    // this as the context drops the call if the widget is destroyed first. The height function
    // runs inside the timer, so it sees the size the widget has then, and a nullopt leaves the
    // callback uncalled.
    void showEvent(QShowEvent *) override {
        QTimer::singleShot(0, this, [this] {
            if (const auto h = m_height(this)) m_onHeight(*h);
        });
    }

private:
    std::function<void(qreal)> m_onHeight;
    std::function<std::optional<qreal>(QWidget *)> m_height;
};

TEST(SnapshotShot, TheOverlayIsDrawnAtTheLastMeasuredHeight) {
    struct Case {
        const char *what;
        std::function<std::optional<qreal>(QWidget *)> height;
        int expected;
    };
    // Expected heights: 300 is used when nothing is reported, and a fraction is rounded up so that
    // the last row isn't cut, as 180.25 gives 181. The last case echoes the widget's own height
    // and so shows the size used while measuring.
    const Case cases[] = {
        {"never reports", [](QWidget *) { return std::nullopt; }, 300},
        {"reports 180", [](QWidget *) { return 180.0; }, 180},
        {"reports a fraction", [](QWidget *) { return 180.25; }, 181},
        // The measuring passes run at 900 whatever the final height.
        {"reports its own height", [](QWidget *w) { return qreal(w->height()); }, 900},
    };
    for (const Case &c : cases) {
        int made = 0;
        // The factory runs once for each pass and hands over a fresh widget, to which the test
        // keeps no pointer. The callback belongs to that pass and is moved in, while the height
        // function is copied because all three widgets need it.
        const QImage image = Snapshot::shot([&](OverlayLayout &, std::function<void(qreal)> onHeight) {
            ++made;
            auto *w = new Reporter(std::move(onHeight), c.height);
            w->setAutoFillBackground(true);
            return w;
        });
        EXPECT_EQ(image.size(), QSize(621, c.expected)) << c.what;
        EXPECT_EQ(made, 3) << c.what;
    }
}

// Sets the variables for the object's life.
class EnvironmentScope {
public:
    // The constructor only records the values, with nullopt for a variable that is not set. The
    // code run during the scope does the changing, and the destructor writes back or removes each
    // name.
    explicit EnvironmentScope(const QList<QByteArray> &names) {
        for (const QByteArray &name : names)
            m_saved.append(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
    }
    ~EnvironmentScope() {
        for (const auto &[name, value] : m_saved)
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
    }

private:
    QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

TEST(SnapshotRun, ThePicturesNameFoldersAsAUsersProfileDoes) {
    // Declared before the temporary folder and the profile switch, so it captures the real values
    // first and restores them last, after the folder has been deleted. Later tests in the same
    // process then see the environment they started with.
    const EnvironmentScope scope(
        {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"});
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Snapshot::useProfileAt(home.path());
    // Both arguments are worked out after the switch, from the environment and from the home
    // folder. The text can begin with ~ only if the two agree on the same profile.
    EXPECT_EQ(CalendarPage::calendarsSubtitle(CalendarFiles(Paths::fromEnvironment()).calendarsFolder(),
                                              QDir::homePath()),
              "iCalendar files in ~/.local/share/Pevrix/calendars and your desktop's local calendars");
    for (const char *folder : {".config", ".local/share", ".local/state", ".cache"})
        EXPECT_TRUE(QFileInfo(home.filePath(folder)).isDir()) << folder;
}

} // namespace
