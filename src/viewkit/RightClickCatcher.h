#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace pevrix {

// Laid over a control: a right-click, or a left click with Ctrl held, runs `action` and does not
// reach the control; every other click, hover and scroll goes on to the control as usual.
class RightClickCatcher : public QObject {
    Q_OBJECT
public:
    RightClickCatcher(QWidget *target, std::function<void()> action);

    // Replaced on every update so the newest closure runs.
    std::function<void()> action;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_swallowRelease = false;
};

} // namespace pevrix
