#pragma once

#include "AtomicFile.h"
#include "SetAsideFiles.h"
#include "SystemLog.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <optional>

namespace pevrix {

// A preferences domain kept as one typed JSON file. Values are Booleans, numbers, strings and
// byte blobs (stored as {"$data":"<base64>"}); an absent key reads as nothing. Every change is
// written atomically at once, and a change made to the file from outside is seen by the next
// read. A file that exists but cannot be read (not JSON, not a regular file, an I/O error) is
// renamed aside before the first write; when it cannot be, nothing is written: the changes live in
// memory for this run and the refusal is logged once. A change is written and checked at once on
// the caller's thread; waiting for the disk and putting the file in place happen on a worker, in
// order, and another store of the same file reads it once they are done. Each change made
// through the store is announced with its key, so readers re-read rather than keep copies. Safe to
// use from any thread; `changed` comes on the writer's thread.
class PreferencesStore : public QObject {
    Q_OBJECT
public:
    explicit PreferencesStore(QString filePath);
    // Waits for the writes still on their way.
    ~PreferencesStore() override;

    // The program's own store, which the program builds and names once with setStandard(); a
    // call before that is a programming error and aborts.
    static PreferencesStore &standard();
    static void setStandard(PreferencesStore *store); // nullptr when it goes

    QString filePath() const { return m_path; }

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const; // Undefined when absent
    QJsonObject all() const;                    // every key, blobs in their stored form

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    // Whether every change made through this store is in the file, and why the last write was
    // refused (empty while it is only on its way).
    bool saved() const;
    QString writeError() const;
    // Waits until every change made so far is in the file or refused.
    void waitForWrites();

    // Moves a file at the path that cannot be read aside now rather than before the next write, so
    // the program's start can tell the user where it went. Returns why it could not be moved (the
    // file then stays, and changes live in memory); empty when it was, or when there was nothing
    // unreadable to move.
    [[nodiscard]] QString setAsideUnreadable();
    // Where the unreadable files moved aside since the last call went (the paths they have now).
    QStringList takeSetAside();

    void setBool(const QString &key, bool value);
    void setNumber(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    // Stores a value in its stored form (as returned by value()), unchanged in type.
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    static QJsonValue encodeData(const QByteArray &bytes);
    static std::optional<QByteArray> decodeData(const QJsonValue &value);

signals:
    // A value was set, changed or removed through this store.
    void changed(const QString &key);
    // An unreadable file was moved aside (takeSetAside() says where); on the thread that moved it.
    void setAsideFound();

private:
    struct Stamp {
        bool exists = false;
        bool regular = false;
        int error = 0; // errno of a failed stat other than a missing file
        qint64 size = 0, mtimeNs = 0, inode = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stampOfFile() const;
    void refreshLocked() const;
    void writeLocked();
    void refusedLocked(const QString &error);
    void movedAsideLocked(const QString &to);
    void finished(quint64 generation, const AtomicFile::Result &result);
    void waitForOtherWritersLocked() const;

    const QString m_path;
    mutable QMutex m_mutex;
    mutable QJsonObject m_values;
    mutable Stamp m_stamp;
    mutable bool m_loaded = false;
    // What is at the path could not be read: set it aside before the next write.
    mutable bool m_unreadable = false;
    // Changes not in the file yet (a refused write), kept over any later reading of the file.
    QJsonObject m_pendingSet;
    QStringList m_pendingRemoved;
    bool m_toldRefusal = false;
    SetAsideFiles m_setAside{QStringLiteral("preferences"),
                             [](const QString &line) { SystemLog::write(line); },
                             [this] { emit setAsideFound(); }};
    QString m_writeError;
    quint64 m_generation = 0; // counts the writes started
    QThreadPool m_writer;     // one thread: files land in the order they were written
};

} // namespace pevrix
