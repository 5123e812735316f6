/*
 * Turns the registration of one bus name into a signal, with a separate query for its present
 * state.
 */
#include "StatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace pevrix {

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
}

StatusNotifierWatcher::StatusNotifierWatcher(QObject *parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, hostAppeared() never fires.
    if (!bus.isConnected()) return;
    // Only new registrations are watched: a host already there raises no signal, so hostPresent()
    // covers that case.
    m_watcher = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierWatcher::hostAppeared);
}

bool StatusNotifierWatcher::hostPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kWatcher).value();
}

} // namespace pevrix
