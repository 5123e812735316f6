#pragma once

#include <QWidget>

namespace pevrix {

// Lies under a window's content: dragging on it moves the window. Controls above it keep their
// clicks.
class WindowDragArea : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace pevrix
