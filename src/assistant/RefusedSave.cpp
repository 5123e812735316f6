/*
 * Keeps one flag, one pending timer and one growing pause for a refused save; a landed save resets
 * all three, while a cancelled retry leaves flag and pause alone.
 */
#include "RefusedSave.h"

#include "platform/Notifier.h"

#include <algorithm>
#include <utility>

namespace pevrix {

namespace {

constexpr qint64 kFirstPauseMs = 2000;
constexpr qint64 kLongestPauseMs = 30000;

} // namespace

qint64 RefusedSave::nextPause(qint64 pause) {
    // Starting from 0 the pauses run 2000, 4000, 8000, 16000 and then 30000, since 32000 is
    // capped.
    return pause ? std::min(pause * 2, kLongestPauseMs) : kFirstPauseMs;
}

bool RefusedSave::refused(ReminderClock &clock, QObject *context, std::function<void()> retry) {
    cancelRetry();
    m_pauseMs = nextPause(m_pauseMs);
    m_clock = &clock;
    m_timer = clock.callAfter(m_pauseMs, context, [this, retry = std::move(retry)] {
        // Cleared before the retry, which may be refused again and set a new timer.
        m_timer = 0;
        retry();
    });
    return !std::exchange(m_unsaved, true);
}

bool RefusedSave::refusedAtEnd() {
    cancelRetry();
    return !std::exchange(m_unsaved, true);
}

bool RefusedSave::landed() {
    cancelRetry();
    m_pauseMs = 0;
    return std::exchange(m_unsaved, false);
}

void RefusedSave::cancelRetry() {
    if (m_timer && m_clock) m_clock->cancel(m_timer);
    m_timer = 0;
}

bool RefusedSave::forget() {
    cancelRetry();
    afterSave = nullptr;
    return std::exchange(m_unsaved, false);
}

} // namespace pevrix
