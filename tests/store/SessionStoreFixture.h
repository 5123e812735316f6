/*
 * Gives a test its own profile on disk, opens stores on it, and can write session files directly,
 * so that a store meets files it did not save itself. Sessions built here start at one set time
 * unless told otherwise, which makes list order predictable. Two helpers stand in for the disk:
 * one is assigned to a store's writeFile, the other replaces a hook shared through AtomicFile
 * until it is destroyed.
 */
#pragma once
// The sessions store's tests share one fixture: a temporary profile, its sessions folder and log.
#include "store/SessionStore.h"

#include "FileSizeLimit.h"
#include "ProfileLog.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "store/Graphemes.h"
#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace pevrix;

namespace {

[[maybe_unused]] unsigned mode(const QString &path) {
    // A path that cannot be read gives 0, so a missing file fails a comparison with 0600 or 0700.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

const QDateTime kStart(QDate(2026, 1, 31), QTime(14, 5, 9), Qt::UTC);

class SessionStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<SessionStore> makeStore() { return std::make_unique<SessionStore>(paths); }
    QString dir() const { return paths.appFolderPath() + "/sessions"; }
    void writeSession(const QString &name, const MeetingSession &s) {
        home.writeFile(dir() + "/" + name, QJsonDocument(s.toJson()).toJson());
    }
    QStringList files() const { return QDir(dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    // The name a session's file has; another UUID's name stands for a file written for another id.
    static QString nameOf(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper() + ".json"; }
    static QString anotherName() { return nameOf(QUuid::createUuid()); }
    QString logText() const {
        Log::flush();
        QFile log(paths.logFile());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static MeetingSession make(const QString &title, QDateTime start = kStart) {
        MeetingSession s;
        s.id = QUuid::createUuid();
        s.title = title;
        s.startedAt = start;
        s.endedAt = start.addSecs(600);
        return s;
    }
    static QStringList titles(const QList<MeetingSession> &list) {
        QStringList out;
        for (const auto &s : list)
            out << s.title;
        return out;
    }

    test::TempHome home;
    // The order of these members matters: the environment is read after home is constructed, and
    // profileLog is built from the result.
    Paths paths = Paths::fromEnvironment();
    test::ProfileLog profileLog{paths};
};

// Writes of the disk held back until the test lets them go, counted as they land.
struct HeldDisk {
    // Starts with no permits, so a write waits until the test calls release, one permit for each
    // write.
    QSemaphore gate;
    std::atomic<int> entered = 0, landed = 0;
    std::function<QString(const QString &, const QByteArray &)> writer() {
        return [this](const QString &path, const QByteArray &bytes) {
            ++entered;
            // After ten seconds without a permit the write fails with a text, so a forgotten
            // release cannot hang the test.
            if (!gate.tryAcquire(1, 10000)) return QStringLiteral("held too long");
            ++landed;
            return AtomicFile::write(path, bytes, {.access = AtomicFile::Access::Private}).error;
        };
    }
};

// Fails every folder sync for the object's life, counting them.
struct FailingFolderSync {
    // Static because the hook below captures nothing; the constructor resets both values.
    static inline std::atomic<int> calls = 0;
    static inline std::atomic<bool> fail = true;
    explicit FailingFolderSync(bool failing = true) {
        calls = 0;
        fail = failing;
        AtomicFile::setFolderSync([](int fd) {
            ++calls;
            if (!fail) return ::fsync(fd);
            // Set as a failing fsync would, for the caller to report.
            errno = EIO;
            return -1;
        });
    }
    ~FailingFolderSync() { AtomicFile::setFolderSync(nullptr); }
};

} // namespace
