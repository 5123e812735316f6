/*
 * Builds a plain widget fixed at one pixel in one direction, so that a layout can stretch it in
 * the other, and fills it through its palette.
 */
#include "Separator.h"

#include "SettingsStyle.h"

namespace pevrix {

QWidget *separatorLine(Qt::Orientation orientation, QWidget *parent) {
    auto *line = new QWidget(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, SettingsStyle::separator());
    line->setPalette(palette);
    return line;
}

} // namespace pevrix
