#include "WaitFor.h"

#include <QCoreApplication>
#include <QTest>

namespace pevrix::test {

bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return condition();
        // Runs the event loop for a moment; returns early when events arrive.
        QTest::qWait(2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace pevrix::test
