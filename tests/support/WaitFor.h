#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

namespace pevrix::test {

// Runs the event loop until `condition` holds or `timeoutMs` has passed; true when it held.
// Tests wait on this, never on a fixed sleep.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

// The same for a condition of the desktop, which a window manager or a busy machine may hold back:
// when it gives up, the failure says what `describe` saw then (every half of a compound
// condition), so a failed run tells which part never came. Its default time allows for a window
// manager on a busy machine.
testing::AssertionResult waitFor(const std::function<bool()> &condition,
                                 const std::function<QString()> &describe, int timeoutMs = 10000);

} // namespace pevrix::test
