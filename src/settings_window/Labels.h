#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QString;
class QWidget;

namespace pevrix {

// A plain-text label (user and AI text is never read as markup) in `font` and `colour`.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

} // namespace pevrix
