/*
 * Keeps the time of the latest stamp under a lock and compares it with the clock on each query.
 */
#include "EchoGate.h"

#include <chrono>

namespace pevrix {

EchoGate::EchoGate(SteadyMs now)
    : m_now(now ? std::move(now) : SteadyMs([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    })) {}

void EchoGate::stamp() {
    const qint64 now = m_now();
    QMutexLocker lock(&m_lock);
    m_last = now;
}

bool EchoGate::suppress() const {
    const qint64 now = m_now();
    QMutexLocker lock(&m_lock);
    // After a stamp at 1000 this holds at 1349 and no longer at 1350; before the first stamp it is
    // false.
    return m_last && now - *m_last < kHoldMs;
}

} // namespace pevrix
