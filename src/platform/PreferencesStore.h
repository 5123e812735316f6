#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QString>
#include <optional>

namespace pevrix {

// A preferences domain kept as one typed JSON file. Values are Booleans, numbers, strings and
// byte blobs (stored as {"$data":"<base64>"}); an absent key reads as nothing. Every change is
// written atomically at once, and a change made to the file from outside is seen by the next
// read. Safe to use from any thread.
class PreferencesStore {
public:
    explicit PreferencesStore(QString filePath);

    // The program's own domain, in the current environment's config folder.
    static PreferencesStore &standard();

    QString filePath() const { return m_path; }

    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const; // Undefined when absent
    QJsonObject all() const;                    // every key, blobs in their stored form

    std::optional<bool> boolValue(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;

    void setBool(const QString &key, bool value);
    void setNumber(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    // Stores a value in its stored form (as returned by value()), unchanged in type.
    void setValue(const QString &key, const QJsonValue &value);
    void remove(const QString &key);

    static QJsonValue encodeData(const QByteArray &bytes);
    static std::optional<QByteArray> decodeData(const QJsonValue &value);

private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0, mtimeNs = 0, inode = 0;
        bool operator==(const Stamp &) const = default;
    };
    Stamp stampOfFile() const;
    void refreshLocked() const;
    void writeLocked();

    const QString m_path;
    mutable QMutex m_mutex;
    mutable QJsonObject m_values;
    mutable Stamp m_stamp;
    mutable bool m_loaded = false;
    mutable bool m_unreadable = false; // the file on disk did not parse; moved aside before the next write
};

} // namespace pevrix
