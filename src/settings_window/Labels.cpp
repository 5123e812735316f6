/*
 * Makes labels coloured through the palette rather than a style sheet; with a null `parent` the
 * label has no owner until a layout or the caller adopts it.
 */
#include "Labels.h"

#include <QLabel>

namespace pevrix {

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace pevrix
