/*
 * Draws a single symbol centred on a fixed square button and attaches its hover tip. The colour is
 * white when bright, otherwise the palette's icon colour; clicks are left to PlainButton.
 */
#include "IconSlot.h"

#include "HoverTip.h"
#include "Palette.h"
#include "Symbols.h"

#include <QPainter>

namespace pevrix {

IconSlot::IconSlot(const QString &system, const QString &help, bool bright, qreal scale,
                   std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent)
    , m_system(system)
    , m_bright(bright)
    , m_scale(scale) {
    setFixedSize(side, side);
    hoverTip(this, help);
}

void IconSlot::setSymbol(const QString &system) {
    // An unchanged symbol needs no repaint, so repeated calls are cheap.
    if (system == m_system) return;
    m_system = system;
    update();
}

void IconSlot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, QRectF(rect()), m_system, symbolSize(m_scale),
                  m_bright ? Qt::white : Palette::icon());
}

} // namespace pevrix
