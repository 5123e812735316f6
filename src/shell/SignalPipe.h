#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace pevrix {

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) brought to the GUI thread: the handler only
// writes a byte into a pipe, and the pipe's reader calls `onSignal` there.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~SignalPipe() override;

private:
    std::function<void(int)> m_onSignal;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace pevrix
