/*
 * Holds one atomic flag that threads can share; relaxed access orders no other memory.
 */
#include "Instant.h"

#include <atomic>

namespace pevrix::Instant {

namespace {
std::atomic<bool> g_instant{false};
} // namespace

bool enabled() {
    return g_instant.load(std::memory_order_relaxed);
}

void setEnabled(bool on) {
    g_instant.store(on, std::memory_order_relaxed);
}

} // namespace pevrix::Instant
