/*
 * Works on the geometry of text in a picture: where to cut it into parts, and which boxes belong
 * together, repeat one another or are already read. regions() cuts a bare picture at blank gaps,
 * while pieces() cuts blocks that a layout has found, between their lines. joinedCells() merges
 * blocks that are cells of the same rows, repeats() picks out boxes read twice, and rows() gathers
 * boxes into rows from left to right. The functions share no state. QRect's right and bottom edges
 * are inclusive, hence the many +1 terms.
 */
#include "PageCuts.h"

#include "InkMap.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pevrix::PageCuts {

// `part` must lie within the picture and `g` must have one byte a pixel: neither is checked here.
// Of shades equally common the darkest wins, and an empty part gives 0.
int commonestShade(const QImage &g, const QRect &part) {
    int histogram[256] = {};
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar *row = g.constScanLine(y);
        for (int x = part.left(); x <= part.right(); ++x)
            ++histogram[row[x]];
    }
    return int(std::max_element(histogram, histogram + 256) - histogram);
}

QImage grey(const QImage &image) {
    return image.format() == QImage::Format_Grayscale8 ? image
                                                       : image.convertToFormat(QImage::Format_Grayscale8);
}

// Counts the columns of `line` that boxes level with it cover, counting overlaps once. For a line
// over x 0 to 99 and boxes over 0 to 49 and 40 to 79, the first adds 50 and the second just the 30
// from 50 on: 80.
int coveredWidth(const QRect &line, const QList<QRect> &read) {
    QList<std::pair<int, int>> spans;
    for (const QRect &r : read) {
        const int common = std::min(r.bottom(), line.bottom()) - std::max(r.top(), line.top()) + 1;
        if (2 * common < std::min(r.height(), line.height())) continue;
        const int left = std::max(r.left(), line.left()), right = std::min(r.right(), line.right());
        if (left <= right) spans.append({left, right});
    }
    std::sort(spans.begin(), spans.end());
    int covered = 0, end = line.left() - 1;
    for (const auto &[left, right] : spans) {
        covered += std::max(0, right - std::max(left, end + 1) + 1);
        end = std::max(end, right);
    }
    return covered;
}

// Three quarters of the width is enough: 80 of 100 columns count as read, 74 do not. A line
// without width counts as read.
bool isRead(const QRect &line, const QList<QRect> &read) {
    return 4 * coveredWidth(line, read) >= 3 * line.width();
}

QList<qsizetype> widest(const QList<QRect> &boxes, int most) {
    QList<qsizetype> order(boxes.size());
    for (qsizetype i = 0; i < boxes.size(); ++i)
        order[i] = i;
    // Sorted by width to choose, then by index to give the chosen back in their first order:
    // widths 30, 80, 50 with `most` 2 give indexes 1 and 2. Of equal widths the earlier box is
    // kept.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return boxes[a].width() > boxes[b].width(); });
    if (order.size() > most) order.resize(std::max(0, most));
    std::sort(order.begin(), order.end());
    return order;
}

int linesPerPiece(const QList<TextBlock> &blocks, int wanted) {
    qsizetype total = 0;
    for (const TextBlock &b : blocks)
        total += b.lines.size();
    // Rounded up, so that 50 lines with 4 pieces wanted make 13 a piece, not 12 and a fifth piece.
    return std::max<int>(1, int((total + wanted - 1) / std::max(1, wanted)));
}

int leastLines(const TextBlock &b) {
    if (b.lines.isEmpty()) return kMinPieceLines;
    double text = 0;
    for (const QRect &l : b.lines)
        text += double(l.width()) / std::max(1, l.height());
    const double perLine = text / double(b.lines.size());
    return std::clamp(int(std::ceil(kMinPieceText / std::max(1.0, perLine))), 2, kMinPieceLines);
}

// Expects the block's lines from top to bottom, since the cuts are taken from neighbours in the
// list. A block without lines gives one piece, its box with the margin.
QList<QRect> split(const TextBlock &b, int per, const QRect &bounds) {
    per = std::max(per, leastLines(b));
    const QList<QRect> &lines = b.lines;
    QRect box = b.box;
    for (const QRect &l : lines)
        box |= l;
    const int n = int(lines.size());
    const int count = std::max(1, n / per); // pieces of even sizes
    QList<QRect> out;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        // The remainder goes to the first pieces, one line each: 11 lines in 3 pieces make 4, 4
        // and 3.
        const int last = first + n / count + (i < n % count ? 1 : 0);
        // Between two lines of the block, the cut falls half-way between them.
        const int top =
            first == 0 ? box.top() - kSide : (lines[first - 1].bottom() + lines[first].top() + 1) / 2;
        // Rounded apart from `top` so that no row is lost: for a line ending at 20 and the next
        // starting at 31, one piece ends at 25 and the next starts at 26. For 20 and 30 both take
        // row 25.
        const int bottom =
            last == n ? box.bottom() + kSide : (lines[last - 1].bottom() + lines[last].top()) / 2;
        const QRect part =
            QRect(QPoint(box.left() - kSide, top), QPoint(box.right() + kSide, bottom)) & bounds;
        if (!part.isEmpty()) out.append(part);
        first = last;
    }
    return out;
}

QList<QRect> pieces(const QList<TextBlock> &blocks, int wanted, QSize size) {
    // `per` comes from the lines of all blocks together, but a piece never spans two blocks, so
    // the number of pieces can differ from `wanted`.
    const int per = linesPerPiece(blocks, wanted);
    QList<QRect> out;
    for (const TextBlock &b : blocks)
        out += split(b, per, QRect(QPoint(0, 0), size));
    return out;
}

namespace {

struct Run {
    int start, end; // [start, end)
    int length() const { return end - start; }
};

// The inked runs of [0, n) and the blank runs between two of them.
void runs(int n, const std::function<bool(int)> &inked, QList<Run> *marks, QList<Run> *gaps) {
    // Blank at either end is no gap. With ink at 2, 3 and 7 of nine places, the marks are [2, 4)
    // and [7, 8) and the one gap is [4, 7).
    bool seenInk = false;
    for (int i = 0; i < n;) {
        const bool ink = inked(i);
        const int start = i;
        while (i < n && inked(i) == ink)
            ++i;
        if (ink) {
            marks->append({start, i});
            seenInk = true;
        } else if (seenInk && i < n) {
            gaps->append({start, i});
        }
    }
}

} // namespace

// Gives the whole picture as one region when it is tiny, has no ink or holds text side by side;
// otherwise strips over the full width, one below the other.
QList<QRect> regions(const QImage &image) {
    const QImage g = grey(image);
    const QList<QRect> whole{g.rect()};
    if (g.width() < 2 || g.height() < 2) return whole;
    const InkMap ink(g);
    QList<Run> rows, rowGaps;
    runs(
        ink.height(), [&](int y) { return ink.row(y); }, &rows, &rowGaps);
    if (rows.isEmpty()) return whole;
    // The usual height of a text line: the median run of inked rows, within the sizes of screen text.
    QList<int> heights;
    for (const Run &r : rows)
        heights.append(r.length());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    // The bounds keep specks or a large picture from setting the scale: a median of 60 counts as
    // 40, one of 3 as 8.
    const int line = std::clamp(heights[heights.size() / 2], 8, 40);
    // Text side by side (windows, columns): a blank gap of two lines' width between inked columns,
    // wider than any space between words. Then one layout.
    QList<Run> columns, columnGaps;
    runs(
        ink.width(), [&](int x) { return ink.column(x); }, &columns, &columnGaps);
    for (const Run &gap : columnGaps)
        if (gap.length() >= 2 * line) return whole;
    // One column: cut in the middle of blank gaps of at least a line's height, into rows at least
    // kMinPieceLines lines tall.
    const int minHeight = kMinPieceLines * line;
    QList<QRect> out;
    int top = 0;
    for (const Run &gap : rowGaps) {
        const int middle = (gap.start + gap.end) / 2;
        // Height is measured from the last cut, and what remains below must be tall enough too.
        // With minHeight 200 and 500 rows, wide gaps centred at 150, 220 and 350 give one cut, at
        // 220: 150 is too near the top, 350 too near that cut.
        if (gap.length() < line || middle - top < minHeight || ink.height() - middle < minHeight) continue;
        out.append(QRect(0, top, ink.width(), middle - top));
        top = middle;
    }
    out.append(QRect(0, top, ink.width(), ink.height() - top));
    return out;
}

namespace {

// Half their heights or more in common.
bool sideBySide(const QRect &a, const QRect &b) {
    // Rows 0 to 19 and 12 to 21 share 8, more than half of the lower box's 10, so they are level.
    // Boxes apart give a common height of 0 or less and fail.
    const int common = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
    return 2 * common >= std::min(a.height(), b.height());
}

int medianHeight(const QList<QRect> &lines) {
    QList<int> heights;
    for (const QRect &l : lines)
        heights.append(l.height());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights.isEmpty() ? 0 : heights[heights.size() / 2];
}

// Whether `right` continues `left`'s rows: close beside it, with most of the fewer lines of the
// two standing at the height of a line of the other.
bool rowsGoOn(const TextBlock &left, const TextBlock &right, const std::function<int(const QRect &)> &blank) {
    // One line beside one line is too little to tell cells from separate texts.
    if (left.lines.size() + right.lines.size() < 3) return false;
    const QRect a = left.box, b = right.box;
    if (b.left() <= a.left() || !sideBySide(a, b)) return false;
    const int line = std::max(medianHeight(left.lines), medianHeight(right.lines));
    constexpr int kGapInLines = 2; // a page's columns stand wider apart
    // Text the layout left out between two cells is no gap, but a column of it is at most this wide.
    constexpr int kFarInLines = 8;
    if (b.left() - a.right() > kFarInLines * line) return false;
    const TextBlock &fewer = left.lines.size() <= right.lines.size() ? left : right;
    const TextBlock &more = &fewer == &left ? right : left;
    qsizetype level = 0;
    for (const QRect &l : fewer.lines)
        if (std::any_of(more.lines.begin(), more.lines.end(),
                        [&](const QRect &m) { return sideBySide(l, m); }))
            ++level;
    // At least three quarters of the shorter block's lines: 3 of 4, or 2 of 2.
    if (4 * level < 3 * fewer.lines.size()) return false;
    if (b.left() <= a.right() + 1) return true;
    // Looks just at the rows both blocks span, so that what stands above or below either does not
    // count.
    const QRect between(QPoint(a.right() + 1, std::max(a.top(), b.top())),
                        QPoint(b.left() - 1, std::min(a.bottom(), b.bottom())));
    return blank(between) <= kGapInLines * line;
}

TextBlock joined(const TextBlock &a, const TextBlock &b) {
    // A "line" as tall as several rows (a column of lone digits the layout took for one) stands in
    // the rows already.
    const int line = std::max(medianHeight(a.lines), medianHeight(b.lines));
    TextBlock out{a.box | b.box, {}};
    // Lines up to one and a half times the usual height stay: at 20, a line of 30 is kept and one
    // of 31 dropped. The joined box still covers the dropped ones.
    for (const QRect &l : a.lines)
        if (2 * l.height() <= 3 * line) out.lines.append(l);
    for (const QRect &l : b.lines) {
        if (2 * l.height() > 3 * line) continue;
        const auto row = std::find_if(out.lines.begin(), out.lines.end(),
                                      [&](const QRect &m) { return sideBySide(l, m); });
        if (row != out.lines.end())
            *row |= l;
        else
            out.lines.append(l);
    }
    // Lines added from `b` stand at the end of the list; split() needs them in order from top to
    // bottom.
    std::sort(out.lines.begin(), out.lines.end(),
              [](const QRect &x, const QRect &y) { return x.top() < y.top(); });
    return out;
}

} // namespace

QList<TextBlock> joinedCells(const QList<TextBlock> &blocks, const std::function<int(const QRect &)> &blank) {
    QList<TextBlock> out = blocks;
    // Starts over after a join, since the indexes have shifted and the grown block may now reach a
    // further cell: A takes B, then AB takes C. A join removes a block, so this ends.
    for (bool again = true; again;) {
        again = false;
        for (qsizetype i = 0; i < out.size() && !again; ++i)
            for (qsizetype j = 0; j < out.size() && !again; ++j) {
                if (i == j || !rowsGoOn(out[i], out[j], blank)) continue;
                out[i] = joined(out[i], out[j]);
                out.removeAt(j);
                again = true;
            }
    }
    return out;
}

// Gives the indexes of the boxes to leave out, in rising order; `lengths` runs parallel to
// `boxes`.
QList<qsizetype> repeats(const QList<QRect> &boxes, const QList<qsizetype> &lengths) {
    QList<qsizetype> out;
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        const QRect &a = boxes[i];
        for (qsizetype j = 0; j < boxes.size(); ++j) {
            const QRect &b = boxes[j];
            if (i == j || !sideBySide(a, b)) continue;
            // The longer reading stays; of two alike, the first.
            if (lengths[j] < lengths[i] || (lengths[j] == lengths[i] && j > i)) continue;
            const int within = std::min(a.right(), b.right()) - std::max(a.left(), b.left()) + 1;
            // Measured against the width of `a` alone, so a short box within a long one can be a
            // repeat of it. For `a` over x 100 to 199 and `b` over 0 to 179, 80 of 100 columns are
            // shared: a repeat.
            if (4 * within >= 3 * a.width()) {
                out.append(i);
                break;
            }
        }
    }
    return out;
}

QList<QList<qsizetype>> rows(const QList<QRect> &boxes,
                             const std::function<bool(const QRect &, const QRect &)> &apart) {
    // Each entry points towards its row's root, and a root points to itself. Joins carry on
    // through neighbours: A with B and B with C put all three in one row, even where `apart` holds
    // between A and C.
    std::vector<qsizetype> row(size_t(boxes.size()));
    for (qsizetype i = 0; i < boxes.size(); ++i)
        row[size_t(i)] = i;
    const std::function<qsizetype(qsizetype)> root = [&](qsizetype i) {
        return row[size_t(i)] == i ? i : row[size_t(i)] = root(row[size_t(i)]);
    };
    for (qsizetype i = 0; i < boxes.size(); ++i)
        for (qsizetype j = 0; j < boxes.size(); ++j) {
            const QRect &a = boxes[i], &b = boxes[j];
            if (i == j || b.left() <= a.left()) continue;
            const int common = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) + 1;
            const int height = std::max(a.height(), b.height());
            // Neighbours share two thirds of the lower height and stand at most one and a half
            // times the greater height apart: for heights 20 and 16, at least 11 rows in common
            // and a distance of up to 30. `apart` may be empty and is asked last.
            if (3 * common < 2 * std::min(a.height(), b.height()) ||
                2 * (b.left() - a.right()) > 3 * height || (apart && apart(a, b)))
                continue;
            row[size_t(root(j))] = root(i);
        }
    QList<QList<qsizetype>> out;
    // Maps a root to its row's index in `out`, so rows come in the order of their first box in
    // `boxes`, not from top to bottom.
    QList<qsizetype> place(boxes.size(), -1);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        qsizetype &p = place[root(i)];
        if (p < 0) {
            p = out.size();
            out.append(QList<qsizetype>());
        }
        out[p].append(i);
    }
    for (QList<qsizetype> &r : out)
        std::stable_sort(r.begin(), r.end(),
                         [&](qsizetype a, qsizetype b) { return boxes[a].left() < boxes[b].left(); });
    return out;
}

} // namespace pevrix::PageCuts
