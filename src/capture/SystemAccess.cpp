/*
 * Runs the prober through QtConcurrent and brings its answer back to the thread of this object
 * through a watcher, which lets the flags and the last answer go without a lock.
 */
#include "SystemAccess.h"

#include "capture/AudioDevices.h"
#include "capture/CalendarService.h"
#include "platform/SessionKind.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace pevrix {

SystemAccess::SystemAccess(CalendarService &calendar, std::function<Probe()> prober, QObject *parent)
    : QObject(parent)
    , m_calendar(calendar)
    , m_prober(std::move(prober)) {
    if (!m_prober) m_prober = [] { return Probe{AudioDevices::inputs(), AudioDevices::defaultInput()}; };
    connect(&calendar, &CalendarService::isConnectedChanged, this, &SystemAccess::changed);
}

bool SystemAccess::screen() const {
    return sessionKind() == SessionKind::X11;
}

bool SystemAccess::calendar() const {
    return m_calendar.isConnected();
}

void SystemAccess::probe() {
    if (m_running) {
        m_again = true;
        return;
    }
    run();
}

void SystemAccess::run() {
    m_running = true;
    m_again = false;
    auto *watch = new QFutureWatcher<Probe>(this);
    connect(watch, &QFutureWatcher<Probe>::finished, this, [this, watch] {
        watch->deleteLater();
        m_last = watch->result();
        m_probed = true;
        m_running = false;
        // Calls made during a probe collapse into one flag, so five of them lead to a single
        // repeat. The repeat starts before changed() goes out, so listeners read the new answer
        // while probing() is already true again.
        if (m_again) run();
        emit changed();
    });
    watch->setFuture(QtConcurrent::run(m_prober));
}

} // namespace pevrix
