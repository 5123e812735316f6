#pragma once

#include "store/HotKeyConflicts.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace pevrix {

class HotKeyGrabber;

// The global hot-key registry: each registration gets a new id (from 1, never reused), and a
// press runs that id's handler on the GUI thread through a queued call.
class HotKeyManager : public QObject {
    Q_OBJECT
public:
    explicit HotKeyManager(QObject *parent = nullptr);
    ~HotKeyManager() override;

    HotKeyRegistration registerKey(const HotKeyBinding &binding, std::function<void()> handler);
    void unregisterAll();

    // What a press of the key registered under `id` does: the handler, later on the GUI thread;
    // an id without one (unregistered meanwhile) does nothing.
    void press(quint32 id);

    quint32 nextID() const { return m_nextID; }
    bool isRegistered(quint32 id) const { return m_handlers.contains(id); }

    // Where a refusal is written; the system log unless replaced.
    std::function<void(const QString &line)> systemLog;

    // The line written for a refused combination; status 10 is X's BadAccess (another program
    // holds the key).
    static QString refusalLine(quint32 keyCode, int status);

private:
    HotKeyGrabber *m_grabber;
    QHash<quint32, std::function<void()>> m_handlers;
    quint32 m_nextID = 1;
};

} // namespace pevrix
