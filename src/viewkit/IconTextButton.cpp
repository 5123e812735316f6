/*
 * Sizes and paints a button from a fixed look and an icon-text row, both set at construction.
 * sizeHint() adds the padding that paintEvent() takes off again.
 */
#include "IconTextButton.h"

#include "ContinuousCorners.h"
#include "Fonts.h"
#include "Palette.h"

#include <QPainter>
#include <cmath>

namespace pevrix {

// The braces fill IconText in its declaration order, and the font size doubles as the symbol's
// size.
IconTextButton::IconTextButton(const Look &look, const QString &title, const QString &icon, bool iconFirst,
                               std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent)
    , m_look(look)
    , m_content{icon,         title,    look.fontSize, Fonts::ui(look.fontSize, QFont::DemiBold),
                look.spacing, iconFirst} {
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize IconTextButton::sizeHint() const {
    // Rounded up so that a fraction isn't cut off: content 59.2 wide with padding 12 gives 83.2,
    // so 84.
    return {int(std::ceil(m_content.width() + 2 * m_look.padding)), int(std::ceil(m_look.height))};
}

void IconTextButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look.background.isValid())
        painter.fillPath(continuousRoundedRect(QRectF(rect()), m_look.radius), m_look.background);
    const QColor ink = Palette::white(0.8);
    m_content.paint(painter, QRectF(rect()).adjusted(m_look.padding, 0, -m_look.padding, 0), ink, ink);
}

} // namespace pevrix
