/*
 * Sizes a button to its title and paints it as a rounded fill with centred text. The fixed size
 * policy holds it to sizeHint(), so layouts neither stretch nor squeeze it.
 */
#include "SoftButton.h"

#include "SettingsStyle.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pevrix {

SoftButton::SoftButton(const QString &title, bool prominent, std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent)
    , m_prominent(prominent) {
    setText(title);
    setFont(Fonts::ui(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SoftButton::sizeHint() const {
    // Rounds up so a fractional width never cuts the text: an advance of 50.2 plus 28 of padding
    // gives 79.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 2 * padding)), height};
}

void SoftButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath path = continuousRoundedRect(box, 8);
    if (m_prominent)
        painter.fillPath(path, Palette::blueGradient(box));
    else
        painter.fillPath(path, Palette::white(0.08));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignCenter, text());
}

} // namespace pevrix
