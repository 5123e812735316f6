#pragma once

#include "store/HotKeyConflicts.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace pevrix {

class HotKeyGrabber;

// The global hot-key registry: each registration gets a new id (from 1, never reused), and a
// press runs that id's handler on the GUI thread through a queued call.
class HotKeyManager : public QObject {
    Q_OBJECT
public:
    explicit HotKeyManager(QObject *parent = nullptr);
    ~HotKeyManager() override;

    // Holds `binding` for `action`. A refusal is logged once, when the combination starts being
    // refused, and remembered until a later grab of it succeeds.
    HotKeyRegistration registerKey(HotKeyAction action, const HotKeyBinding &binding,
                                   std::function<void()> handler);
    void unregisterAll();

    // What the last attempt to hold this combination met when it failed for a reason other than
    // the session (refused, or no key); nothing when it was held or never tried. A panel-only key
    // released while the panel hides is still taken by the other program.
    std::optional<HotKeyRegistration> lastFailure(const HotKeyBinding &binding) const;

    // What a press of the key registered under `id` does: the handler, later on the GUI thread;
    // an id without one (unregistered meanwhile) does nothing.
    void press(quint32 id);

    quint32 nextID() const { return m_nextID; }
    bool isRegistered(quint32 id) const { return m_handlers.contains(id); }

    // Where a refusal is written; the system log unless replaced.
    std::function<void(const QString &line)> systemLog;

    // The line written for a refused combination, naming the action and its keys; status 10 is
    // X's BadAccess (another program holds the key).
    static QString refusalLine(HotKeyAction action, const HotKeyBinding &binding, int status);

private:
    HotKeyGrabber *m_grabber;
    QHash<quint32, std::function<void()>> m_handlers;
    QHash<quint64, HotKeyRegistration> m_failures; // by key code and modifiers
    quint32 m_nextID = 1;
};

} // namespace pevrix
