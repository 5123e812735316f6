#pragma once

#include <QDeadlineTimer>
#include <functional>

namespace pevrix::test {

// Runs the event loop until `condition` holds or `timeoutMs` has passed; true when it held.
// Tests wait on this, never on a fixed sleep.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

} // namespace pevrix::test
