/*
 * Both waits poll a condition while events run; the second calls the first and only turns its
 * result into a message.
 */
#include "WaitFor.h"

#include <QCoreApplication>
#include <QTest>

namespace pevrix::test {

bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // A last look, as the condition may have come true since the loop tested it.
        if (deadline.hasExpired()) return condition();
        // Runs the event loop for a moment; returns early when events arrive.
        QTest::qWait(2);
        // Carries out deleteLater() requests, so a condition can wait for an object's end.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

testing::AssertionResult waitFor(const std::function<bool()> &condition,
                                 const std::function<QString()> &describe, int timeoutMs) {
    if (waitFor(condition, timeoutMs)) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "gave up after " << timeoutMs << " ms; saw: " << describe().toStdString();
}

} // namespace pevrix::test
