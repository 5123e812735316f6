#pragma once

#include "capture/AudioInputDevice.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>

namespace pevrix {

class CalendarService;

// What the program may use of the system, as the settings window and the guided setup show it:
// the screen (an X11 session), the microphone (the sound server answers with an input) and the
// calendars (the calendar service can read one). Sound-server queries can block until their
// time-out, so they run on a worker, one at a time; the last answer is kept and readers never wait.
class SystemAccess : public QObject {
    Q_OBJECT
public:
    struct Probe {
        QList<AudioInputDevice> inputs;
        std::optional<AudioInputDevice> defaultInput;
    };

    // `prober` asks the sound server (on a worker thread); the default asks it through AudioDevices.
    explicit SystemAccess(CalendarService &calendar, std::function<Probe()> prober = {},
                          QObject *parent = nullptr);

    bool screen() const;
    bool microphone() const { return !m_last.inputs.isEmpty(); }
    bool calendar() const;

    // The inputs and default input of the last answer; none before the first.
    QList<AudioInputDevice> inputs() const { return m_last.inputs; }
    std::optional<AudioInputDevice> defaultInput() const { return m_last.defaultInput; }
    bool probed() const { return m_probed; }
    bool probing() const { return m_running; }

    // Asks the sound server again; a call while a probe runs asks once more after it.
    void probe();

signals:
    // A probe answered (or the calendar access changed).
    void changed();

private:
    void run();

    CalendarService &m_calendar;
    std::function<Probe()> m_prober;
    Probe m_last;
    bool m_probed = false, m_running = false, m_again = false;
};

} // namespace pevrix
