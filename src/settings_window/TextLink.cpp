/*
 * Shows a button as bare text, with the click action left to PlainButton. Measuring and painting
 * both use the widget's own font() and text(), so a later change to either keeps them in step.
 */
#include "TextLink.h"

#include "SettingsStyle.h"
#include "viewkit/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace pevrix {

TextLink::TextLink(const QString &title, std::function<void()> action, QWidget *parent)
    : PlainButton(std::move(action), parent) {
    setText(title);
    setFont(Fonts::ui(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize TextLink::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up to whole pixels, since a fraction cut off here would clip the title.
    return {int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height()))};
}

void TextLink::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    // A disabled link takes the tertiary colour, the one visible sign that it is off.
    painter.setPen(isEnabled() ? SettingsStyle::link() : SettingsStyle::tertiary());
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace pevrix
