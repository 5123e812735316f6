#pragma once

#include <QtGlobal>
#include <functional>

class QObject;

namespace pevrix {

class ReminderClock;

// A record's save that the disk refused, for the one who holds the record in memory (the recorder
// its runs, the engine its chats): the record is kept and written again after a pause that grows
// while the disk refuses, and at the session manager's save request and at quit, which its holder
// answers.
class RefusedSave {
public:
    RefusedSave() = default;
    ~RefusedSave() { cancelRetry(); }
    RefusedSave(const RefusedSave &) = delete;
    RefusedSave &operator=(const RefusedSave &) = delete;

    // The disk holds an older copy of the record, or none.
    bool unsaved() const { return m_unsaved; }
    // A save was refused: the record is unsaved and `retry` runs on the GUI thread after the next
    // pause, unless cancelled or `context` went first. True when it was not unsaved before (the
    // user is told once, not at every try).
    [[nodiscard]] bool refused(ReminderClock &clock, QObject *context, std::function<void()> retry);
    // The last save the program makes was refused (it is ending): unsaved, with no later try.
    // True when it was not unsaved before.
    [[nodiscard]] bool refusedAtEnd();
    // A save landed; true when the record was unsaved until now.
    [[nodiscard]] bool landed();
    // No try is due any more; the record stays as unsaved as it was.
    void cancelRetry();
    // Nothing of the record is written any more (deleted, given up): no try, not unsaved. True
    // when it was unsaved until now.
    [[nodiscard]] bool forget();

    // What follows once the record's save has landed (its notes, its page).
    std::function<void()> afterSave;

    // The pause after `pause`: 2 s first, then doubling up to half a minute, so a full disk is not
    // asked every second and space freed is used soon.
    static qint64 nextPause(qint64 pause);

private:
    bool m_unsaved = false;
    ReminderClock *m_clock = nullptr; // the clock of the try due
    quint64 m_timer = 0;
    qint64 m_pauseMs = 0;
};

} // namespace pevrix
