/*
 * Filters a widget's mouse events so that a secondary press runs a callback instead of reaching
 * the widget. The press sets a flag that makes the filter take the following release too. The
 * target becomes the QObject parent and so owns the catcher.
 */
#include "RightClickCatcher.h"

#include <QMouseEvent>
#include <QWidget>

namespace pevrix {

RightClickCatcher::RightClickCatcher(QWidget *target, std::function<void()> action)
    : QObject(target)
    , action(std::move(action)) {
    target->installEventFilter(this);
}

bool RightClickCatcher::eventFilter(QObject *, QEvent *event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool secondary =
            mouse->button() == Qt::RightButton ||
            (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier));
        if (!secondary) return false;
        // Set before the action runs, because an action with its own event loop, such as a menu,
        // can receive the release before it returns.
        m_swallowRelease = true;
        // A double-click's second press is swallowed without running the action again.
        if (event->type() == QEvent::MouseButtonPress && action) action();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_swallowRelease) return false;
        m_swallowRelease = false;
        return true;
    case QEvent::ContextMenu:
        return true; // the press already ran the action
    default:
        return false;
    }
}

} // namespace pevrix
