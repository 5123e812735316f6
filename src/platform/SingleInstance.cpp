#include "SingleInstance.h"

#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace pevrix {

namespace {
const QByteArray kAck = QByteArrayLiteral("ok\n");

// The peer must be our own user: the folder's mode already says so, the kernel confirms it.
bool peerIsOwnUser(QLocalSocket *socket) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == getuid();
}

// The runtime folder, when it exists (or could be made) and only we can use it.
bool privateFolder(const QString &path) {
    if (!QFileInfo::exists(path) && !makePrivateFolder(path)) return false;
    const QFileInfo info(path);
    const auto open = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther;
    return info.isDir() && info.ownerId() == getuid() && !(info.permissions() & open);
}
} // namespace

SingleInstance::SingleInstance(const Paths &paths, QString name, QObject *parent)
    : QObject(parent)
    , m_runtimeDir(paths.runtimeDir())
    , m_name(std::move(name))
    , m_profileLocks({paths.appFolderPath() + QStringLiteral("/.running"),
                      QFileInfo(paths.preferencesFile()).absolutePath() + QStringLiteral("/.running")}) {}

SingleInstance::~SingleInstance() {
    if (m_server) m_server->close(); // removes the socket file
}

QString SingleInstance::socketPath() const {
    return m_runtimeDir + "/" + m_name + ".socket";
}

QString SingleInstance::lockPath() const {
    return m_runtimeDir + "/" + m_name + ".running";
}

QStringList SingleInstance::profileLockPaths() const {
    return m_profileLocks;
}

bool SingleInstance::lockProfileFolders(QString *heldBy) {
    for (const QString &path : m_profileLocks) {
        // The app folder is private; the settings folder keeps the mode it has.
        const QString folder = QFileInfo(path).absolutePath();
        const bool made = path == m_profileLocks.first() ? makePrivateFolder(folder) : QDir().mkpath(folder);
        auto lock = std::make_unique<FileLock>();
        if (!made || lock->tryLock(path, true)) {
            // A folder that can't be made fails the first write into it, which says why.
            if (lock->locked()) m_folders.push_back(std::move(lock));
            continue;
        }
        QFile named(path);
        // Neither made nor held: nothing to stand in the way.
        if (!named.open(QIODevice::ReadOnly)) continue;
        *heldBy = QString::fromUtf8(named.read(4096)).trimmed();
        m_folders.clear();
        return false;
    }
    // Each names the socket, for a later start that has another runtime folder.
    for (const QString &path : m_profileLocks) {
        QFile named(path);
        if (named.open(QIODevice::WriteOnly | QIODevice::Truncate)) named.write(socketPath().toUtf8() + '\n');
    }
    return true;
}

SingleInstance::Role SingleInstance::start(const QByteArray &message, int timeoutMs) {
    if (message.contains('\n') || message.size() > kMaxMessage) return Role::Failed;
    const QString path = socketPath();
    if (!privateFolder(QFileInfo(path).absolutePath())) return Role::Failed;
    // Two processes starting together must not both decide they are the first.
    QLockFile lock(path + ".lock");
    if (!lock.tryLock(timeoutMs)) return Role::Failed;
    m_timeoutMs = timeoutMs;

    // The profile's lock, not the socket, says whether Pevrix runs: a busy or stopped instance
    // answers no connection but still holds it.
    if (!m_profile.tryLock(lockPath(), true)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(timeoutMs) && deliver(probe, message, timeoutMs)) return Role::Forwarded;
        return QFileInfo::exists(lockPath()) ? Role::Busy : Role::Failed;
    }

    // Held from another runtime folder: that process runs the profile.
    if (QString heldBy; !lockProfileFolders(&heldBy)) {
        m_profile.unlock();
        QLocalSocket probe;
        if (!heldBy.isEmpty()) {
            probe.connectToServer(heldBy);
            if (probe.waitForConnected(timeoutMs) && deliver(probe, message, timeoutMs))
                return Role::Forwarded;
        }
        return Role::Elsewhere;
    }

    QLocalServer::removeServer(path); // left behind by a process that died
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        delete m_server;
        m_server = nullptr;
        return Role::Failed; // the lock stays: this process still is the profile's one instance
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    return Role::Primary;
}

bool SingleInstance::deliver(QLocalSocket &socket, const QByteArray &message, int timeoutMs) {
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (answer.size() < kAck.size() && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    return answer == kAck;
}

void SingleInstance::accept(QLocalSocket *socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsOwnUser(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A later start that never sends its line is not waited for.
    QTimer::singleShot(m_timeoutMs, socket, [socket] {
        if (!socket->property("done").toBool()) socket->abort();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (socket->property("done").toBool()) return;
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxMessage) socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxMessage + 2);
        if (!line.endsWith('\n')) {
            socket->abort();
            return;
        }
        const QByteArray message = line.chopped(1);
        socket->setProperty("done", true);
        socket->write(kAck);
        socket->disconnectFromServer();
        if (!message.isEmpty() && onMessage) onMessage(message);
    });
}

} // namespace pevrix
