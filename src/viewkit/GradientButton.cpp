/*
 * Paints a button of fixed height as a gradient box with centred text and a focus ring. The title
 * is kept as the button's text, which paintEvent reads at every paint.
 */
#include "GradientButton.h"

#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/KeyboardButton.h"
#include "viewkit/Palette.h"

#include <QPainter>

namespace pevrix {

GradientButton::GradientButton(const QString &title, std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent) {
    setText(title);
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    new KeyboardPress(this);
}

void GradientButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    p.fillPath(continuousRoundedRect(box, 12), Palette::blueGradient(box));
    p.setFont(Fonts::ui(15, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text());
    // The ring is inset by 1 and its radius falls from 12 to 11, so it follows the box's edge.
    paintFocusRing(p, *this, continuousRoundedRect(box.adjusted(1, 1, -1, -1), 11), Palette::white(0.85));
}

} // namespace pevrix
