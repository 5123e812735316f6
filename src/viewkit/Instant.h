#pragma once

namespace pevrix {

// The process-wide switch that turns animations and timed steps into immediate ones. Tests,
// snapshots and the onboarding's demo set it; nothing else does. Off by default.
namespace Instant {

bool enabled();
void setEnabled(bool on);

} // namespace Instant
} // namespace pevrix
