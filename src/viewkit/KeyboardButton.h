#pragma once

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace pevrix {

// The setup's buttons work from the keyboard too: Tab reaches them, Space, Return or Enter
// presses the one with the focus (which shows a ring), and each page gives its main button the
// focus, so the setup can be stepped through without a mouse.
class KeyboardPress : public QObject {
public:
    explicit KeyboardPress(QAbstractButton *button)
        : QObject(button) {
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};

// The focus ring of a painted button, just inside its outline.
inline void paintFocusRing(QPainter &p, const QAbstractButton &button, const QPainterPath &outline,
                           const QColor &colour) {
    if (!button.hasFocus()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.restore();
}

} // namespace pevrix
