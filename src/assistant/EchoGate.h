#pragma once

#include <QMutex>
#include <functional>
#include <optional>

namespace pevrix {

// Mutes the microphone's speech while the other side is heard and for a moment after, so the
// computer's own sound picked up by the microphone does not become a "You" clip. Both calls come
// from audio threads; a steady clock keeps a wall-clock step from muting the microphone.
class EchoGate {
public:
    static constexpr qint64 kHoldMs = 350;
    // Milliseconds of a steady clock; the default is the process's own.
    using SteadyMs = std::function<qint64()>;

    explicit EchoGate(SteadyMs now = {});

    // The other side was heard now.
    void stamp();
    // Whether a voiced microphone frame heard now is the other side's echo.
    bool suppress() const;

private:
    const SteadyMs m_now;
    mutable QMutex m_lock;
    std::optional<qint64> m_last; // nothing heard yet
};

} // namespace pevrix
