/*
 * Hands a left press to the window system, which then carries out the move, so no pointer
 * positions are tracked here.
 */
#include "WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace pevrix {

WindowDragArea::WindowDragArea(QWidget *parent)
    : QWidget(parent) {}

void WindowDragArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (QWindow *handle = window()->windowHandle()) handle->startSystemMove();
    event->accept();
}

} // namespace pevrix
