#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <functional>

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
// The commonest shade of `part` of a grey picture: its ground, where text stands on one.
int commonestShade(const QImage &grey, const QRect &part);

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

// The most lines of its layouts one picture reads again alone: a layout that takes texture for
// text finds hundreds of lines nothing read.
constexpr int kMostAlone = 48;
// Which of `boxes` are the `most` widest (the first of equal ones): their indexes, in order.
QList<qsizetype> widest(const QList<QRect> &boxes, int most);

// How much of `line`'s width the lines read beside it (half its height or more in common) span.
int coveredWidth(const QRect &line, const QList<QRect> &read);

// Blocks side by side whose lines stand row by row at the same heights, close together (the
// columns of a terminal's listing, a table's cells), joined into one block whose lines are the
// rows: a row read in cells loses what a whole row keeps (a time cut at its colon, a lone digit).
// `blank` gives the widest stretch of columns without ink in a rectangle: blocks are close when
// that between them is narrower than two lines are tall, as a page's columns never are (text the
// layout left out between two blocks is not a gap).
QList<TextBlock> joinedCells(const QList<TextBlock> &blocks, const std::function<int(const QRect &)> &blank);

// Which of the lines read (their boxes and lengths in characters) only read again a stretch of
// another, longer one (half their height or more in common, most of their width within it): a
// fragment of a line beside the whole line. Their indexes, in order.
QList<qsizetype> repeats(const QList<QRect> &boxes, const QList<qsizetype> &lengths);

// The lines read (their boxes) in rows: lines at one height (two thirds of their heights or more
// in common), each closer to the next than one and a half times their height, left to right. A
// page's columns stand further apart, and so do lines that `apart` tells apart (two windows' lines,
// an edge between them). Every line is in exactly one row; rows in the lines' order.
QList<QList<qsizetype>> rows(const QList<QRect> &boxes,
                             const std::function<bool(const QRect &, const QRect &)> &apart = {});

} // namespace PageCuts

} // namespace pevrix
