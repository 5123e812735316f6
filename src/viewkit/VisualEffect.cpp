/*
 * Fills the widget with one near-black colour and asks for the compositor's state on each paint,
 * so a change shows at the next repaint.
 */
#include "VisualEffect.h"

#include "platform/WindowTraits.h"

#include <QPainter>

namespace pevrix {

VisualEffect::VisualEffect(QWidget *parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor VisualEffect::base(bool compositing) {
    return compositing ? QColor::fromRgbF(0.11f, 0.11f, 0.12f, 0.72f)
                       : QColor::fromRgbF(0.11f, 0.11f, 0.12f, 1.0f);
}

void VisualEffect::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), base(WindowTraits::compositorActive()));
}

} // namespace pevrix
