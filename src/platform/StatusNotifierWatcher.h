#pragma once

#include <QObject>

class QDBusServiceWatcher;

namespace pevrix {

// Tells when a tray host appears on the session bus (the owner of org.kde.StatusNotifierWatcher),
// so a program started before the desktop's panel can still add its icon.
class StatusNotifierWatcher : public QObject {
    Q_OBJECT
public:
    explicit StatusNotifierWatcher(QObject *parent = nullptr);

    // Whether a host is registered now.
    static bool hostPresent();

signals:
    void hostAppeared();

private:
    QDBusServiceWatcher *m_watcher = nullptr;
};

} // namespace pevrix
