#pragma once

#include "FileLock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace pevrix {

class Paths;

// One running Pevrix per profile. The first process holds the profile's locks for its whole life
// (one in the runtime folder, one in each of the profile's own folders, which a start with another
// runtime folder shares) and listens on a socket in its runtime folder that only its user can reach;
// a later process hands its message (a pevrix:// link) to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process runs the program and listens
        Forwarded, // another process runs it and took the message
        Busy,      // another process holds the profile but did not take the message
        Elsewhere, // the same, from another runtime folder (another login, su, cron)
        Failed,    // neither: the lock or the socket could not be made
    };

    // The lock and the socket live in the runtime folder of `paths`.
    explicit SingleInstance(const Paths &paths, QString name = QStringLiteral("app.pevrix.overlay"),
                            QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `message` (may be empty) to the one that is. A
    // connection to the running instance that sends no line within `timeoutMs` is closed.
    Role start(const QByteArray &message, int timeoutMs = 3000);

    QString socketPath() const;
    QString lockPath() const; // held by the running instance
    // The locks in the profile's own folders (the app folder, the settings folder); each names the
    // running instance's socket.
    QStringList profileLockPaths() const;

    // A message from a later process (never empty), on the GUI thread.
    std::function<void(const QByteArray &message)> onMessage;

    static constexpr qsizetype kMaxMessage = 64 * 1024;

private:
    [[nodiscard]] static bool deliver(QLocalSocket &socket, const QByteArray &message, int timeoutMs);
    void accept(QLocalSocket *socket);

    // Takes the locks of the profile's own folders; on a lock another process holds, false and the
    // socket it names.
    [[nodiscard]] bool lockProfileFolders(QString *heldBy);

    QString m_runtimeDir, m_name;
    QStringList m_profileLocks;
    FileLock m_profile;
    std::vector<std::unique_ptr<FileLock>> m_folders;
    int m_timeoutMs = 3000;
    QLocalServer *m_server = nullptr;
};

} // namespace pevrix
