/*
 * Stands in for the desktop's notification service on the session bus, so that a test can read
 * what was sent and answer as a user would. Calls arrive in handleMessage, which stores each
 * Notify and replies with its id; a test passes that id to invoke to send the click signal back.
 */
#pragma once
// A notification server on its own bus connection: it records every Notify and can emit
// ActionInvoked as a user's click would.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace pevrix::test {

class FakeNotificationServer : public QDBusVirtualObject {
public:
    struct Notification {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    // The object is registered before the service name, so a client that sees the name appear
    // finds the object already there. registered() tells whether the name was won; it fails while
    // another server owns it.
    explicit FakeNotificationServer(
        const QString &connectionName = QStringLiteral("fake-notification-server"))
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
        m_bus.registerVirtualObject(kPath, this, QDBusConnection::SingleNode);
        m_registered = m_bus.registerService(kService);
    }
    ~FakeNotificationServer() override {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool registered() const { return m_registered; }
    const QList<Notification> &notifications() const { return m_notes; }

    // A click on the notification `id` (the body is "default").
    void invoke(uint id, const QString &actionKey = QStringLiteral("default")) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << actionKey;
        m_bus.send(signal);
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const QList<QVariant> args = message.arguments();
        // Notify carries eight arguments; args[2], the icon, is not recorded.
        if (message.member() == QLatin1String("Notify") && args.size() == 8) {
            Notification n;
            n.appName = args[0].toString();
            n.replacesId = args[1].toUInt();
            n.summary = args[3].toString();
            n.body = args[4].toString();
            n.actions = args[5].toStringList();
            // The hints arrive as a still packed D-Bus argument, which qdbus_cast unpacks into a
            // map.
            n.hints = qdbus_cast<QVariantMap>(args[6]);
            n.timeout = args[7].toInt();
            // A replacement keeps its id, but is still appended: two new notes get 1 and 2, then
            // replacing 1 gives a third entry with id 1.
            n.id = n.replacesId ? n.replacesId : ++m_lastId;
            m_notes << n;
            return connection.send(message.createReply(QVariant::fromValue(n.id)));
        }
        if (message.member() == QLatin1String("GetCapabilities"))
            return connection.send(message.createReply(QStringList{"actions", "body"}));
        return connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    }

    QString introspect(const QString &) const override { return {}; }

    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_lastId = 0;
    QList<Notification> m_notes;
};

} // namespace pevrix::test
