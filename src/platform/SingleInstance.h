#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

namespace pevrix {

// One running Pevrix per user. The first process listens on a socket in $XDG_RUNTIME_DIR that
// only its user can reach; a later process hands its message (a pevrix:// link) to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process runs the program and listens
        Forwarded, // another process runs it and took the message
        Failed,    // neither: the socket could not be made or the running one did not answer
    };

    explicit SingleInstance(QString name = QStringLiteral("app.pevrix.overlay"), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the running instance, or hands `message` (may be empty) to the one that is.
    Role start(const QByteArray &message, int timeoutMs = 3000);

    QString socketPath() const;

    // A message from a later process (never empty), on the GUI thread.
    std::function<void(const QByteArray &message)> onMessage;

    static constexpr qsizetype kMaxMessage = 64 * 1024;

private:
    static bool deliver(QLocalSocket &socket, const QByteArray &message, int timeoutMs);
    void accept(QLocalSocket *socket);

    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace pevrix
