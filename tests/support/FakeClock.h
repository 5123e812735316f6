#pragma once
// A clock the test moves by hand: timers fire only when advance() passes their time.

#include "platform/Notifier.h"

#include <QPointer>
#include <algorithm>
#include <vector>

namespace pevrix::test {

class FakeClock : public ReminderClock {
public:
    explicit FakeClock(QDateTime start)
        : m_wall(std::move(start)) {}

    QDateTime now() const override { return m_wall; }
    qint64 monotonicMs() const override { return m_mono; }
    quint64 callAfter(qint64 delayMs, QObject *context, std::function<void()> fn) override {
        m_timers.push_back({++m_last, m_mono + std::max<qint64>(delayMs, 0), context, std::move(fn)});
        return m_last;
    }
    void cancel(quint64 handle) override {
        std::erase_if(m_timers, [&](const Timer &t) { return t.handle == handle; });
    }

    // Both clocks move on; due timers fire in time order, each seeing its own time.
    void advance(qint64 ms) {
        const qint64 target = m_mono + ms;
        for (;;) {
            auto due = std::min_element(m_timers.begin(), m_timers.end(),
                                        [](const Timer &a, const Timer &b) { return a.due < b.due; });
            if (due == m_timers.end() || due->due > target) break;
            const Timer timer = *due;
            m_timers.erase(due);
            m_wall = m_wall.addMSecs(timer.due - m_mono);
            m_mono = timer.due;
            if (timer.context) timer.fn();
        }
        m_wall = m_wall.addMSecs(target - m_mono);
        m_mono = target;
    }
    // The wall clock alone moves, as after a resume or a time change.
    void jump(qint64 ms) { m_wall = m_wall.addMSecs(ms); }

private:
    struct Timer {
        quint64 handle;
        qint64 due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    QDateTime m_wall;
    qint64 m_mono = 0;
    quint64 m_last = 0;
    std::vector<Timer> m_timers;
};

} // namespace pevrix::test
