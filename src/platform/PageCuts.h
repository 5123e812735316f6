#pragma once

#include <QImage>
#include <QList>
#include <QRect>

namespace pevrix {

// How a page of text is cut up to be read side by side: the rows whose layouts may be found at the
// same time, the pieces a row's text blocks are read in, and which lines of a layout are read yet.
namespace PageCuts {

// A block of text as the page layout finds it: its box and its lines' boxes, top to bottom.
struct TextBlock {
    QRect box;
    QList<QRect> lines;
};

// Thin strips of short lines lose text (the lines at a strip's edges read worst): no piece of
// several lines is cut thinner than this, unless its lines are long...
constexpr int kMinPieceLines = 6;
// ...and hold this much text, in widths of their own height (about 1.7 letters each), as a wide
// page's lines do. Two such lines are the least.
constexpr int kMinPieceText = 300;
// A layout's boxes are tight around their ink: a piece takes this much more on each side.
constexpr int kSide = 3;

// The picture in 8-bit grey, as the layout and the recogniser read it.
QImage grey(const QImage &image);

// How to split a page's text blocks into about `wanted` pieces read side by side: each piece is
// one block or a run of at least leastLines() of its lines (thinner strips lose text), cut
// half-way between two lines; every line lies in exactly one piece.
QList<QRect> pieces(const QList<TextBlock> &blocks, int wanted, QSize size);
// The lines of each piece, so that the blocks make about `wanted` pieces.
int linesPerPiece(const QList<TextBlock> &blocks, int wanted);
// The fewest lines a piece of `block` holds: kMinPieceLines, or fewer where its lines are long
// enough to hold kMinPieceText between them.
int leastLines(const TextBlock &block);
// One block in pieces of about `linesPerPiece` lines, and no fewer than leastLines(), within
// `bounds`.
QList<QRect> split(const TextBlock &block, int linesPerPiece, const QRect &bounds);

// The rows of a picture whose layouts may be found side by side: only where its text is one
// column (no blank gap two lines wide between inked columns), cut in the middle of blank gaps
// at least a line tall into rows at least kMinPieceLines lines tall. Otherwise the whole
// picture. Together they cover the picture.
QList<QRect> regions(const QImage &grey);

// Whether lines read beside `line` (half its height or more in common) span most of its width.
bool isRead(const QRect &line, const QList<QRect> &read);

// Where text stands on the picture, found without a page layout: runs of ink as tall as screen
// text, a word or a line each (lines that touch make one run of a few lines). A page layout finds
// nothing on a sparse screen (one small window on a plain desktop) and leaves out text boxed in
// tightly (a field, a button): these are read where no line of a layout lies.
QList<QRect> inkRuns(const QImage &grey);
// Whether lines read beside a run of ink (half its height or more in common) leave a stretch of it
// as wide as it is tall unread: a word or more.
bool leavesUnread(const QRect &run, const QList<QRect> &read);

} // namespace PageCuts

} // namespace pevrix
