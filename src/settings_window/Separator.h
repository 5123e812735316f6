#pragma once

#include <QWidget>

namespace pevrix {

// A 1-pixel line in the separator colour, across (horizontal) or down (vertical) its space.
QWidget *separatorLine(Qt::Orientation orientation, QWidget *parent = nullptr);

} // namespace pevrix
