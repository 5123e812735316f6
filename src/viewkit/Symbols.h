#pragma once

#include <QString>
#include <QStringList>

class QColor;
class QPainter;
class QRectF;

namespace pevrix {

// The program's symbol names (the names its data and views use, such as "arrow.left") drawn
// with glyphs of the Material Icons font.
namespace Symbols {

// The Material icon drawn for `symbol`; a name the table does not know draws "description".
QString materialName(const QString &symbol);
// The icon font's code point for `symbol` (the fallback's for an unknown name).
char32_t codepoint(const QString &symbol);
// The text that draws `symbol` in Fonts::icons().
QString glyph(const QString &symbol);
// Every symbol name of the table.
QStringList names();
// The names asked for so far that the table doesn't know (each drew the fallback).
QStringList unknownNames();

// Draws `symbol` at `pixels` (its em square) centred in `box`.
void draw(QPainter &painter, const QRectF &box, const QString &symbol, qreal pixels, const QColor &colour);

} // namespace Symbols
} // namespace pevrix
