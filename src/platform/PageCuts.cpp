#include "PageCuts.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace pevrix::PageCuts {

QImage grey(const QImage &image) {
    return image.format() == QImage::Format_Grayscale8 ? image
                                                       : image.convertToFormat(QImage::Format_Grayscale8);
}

// Whether lines read beside `line` (half its height or more in common) span most of its width.
bool isRead(const QRect &line, const QList<QRect> &read) {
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
    return 4 * covered >= 3 * line.width();
}

int linesPerPiece(const QList<TextBlock> &blocks, int wanted) {
    qsizetype total = 0;
    for (const TextBlock &b : blocks)
        total += b.lines.size();
    return std::max<int>(kMinPieceLines, int((total + wanted - 1) / std::max(1, wanted)));
}

QList<QRect> split(const TextBlock &b, int per, const QRect &bounds) {
    const QList<QRect> &lines = b.lines;
    QRect box = b.box;
    for (const QRect &l : lines)
        box |= l;
    const int n = int(lines.size());
    const int count = std::max(1, n / per); // pieces of even sizes
    QList<QRect> out;
    int first = 0;
    for (int i = 0; i < count; ++i) {
        const int last = first + n / count + (i < n % count ? 1 : 0);
        // Between two lines of the block, the cut falls half-way between them.
        const int top =
            first == 0 ? box.top() - kSide : (lines[first - 1].bottom() + lines[first].top() + 1) / 2;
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
    const int per = linesPerPiece(blocks, wanted);
    QList<QRect> out;
    for (const TextBlock &b : blocks)
        out += split(b, per, QRect(QPoint(0, 0), size));
    return out;
}

namespace {

// Where the text is: a brightness jump between neighbours in a row. A column that jumps in a long
// vertical run is a window edge, a rule or a panel border, not text: it is no ink there.
struct Ink {
    int w = 0, h = 0;
    std::vector<quint8> at; // 1 where ink is, row by row

    explicit Ink(const QImage &g)
        : w(g.width())
        , h(g.height())
        , at(size_t(w) * size_t(h), 0) {
        constexpr int kJump = 24;
        constexpr int kBorderRun = 48;
        for (int y = 0; y < h; ++y) {
            const uchar *row = g.constScanLine(y);
            quint8 *out = &at[size_t(y) * size_t(w)];
            for (int x = 1; x < w; ++x)
                out[x] = std::abs(row[x] - row[x - 1]) > kJump;
        }
        for (int x = 1; x < w; ++x)
            for (int y = 0; y < h;) {
                if (!inked(x, y)) {
                    ++y;
                    continue;
                }
                const int start = y;
                while (y < h && inked(x, y))
                    ++y;
                if (y - start >= kBorderRun)
                    for (int r = start; r < y; ++r)
                        at[size_t(r) * size_t(w) + size_t(x)] = 0;
            }
    }
    bool inked(int x, int y) const { return at[size_t(y) * size_t(w) + size_t(x)]; }
    bool row(int y) const {
        const quint8 *p = &at[size_t(y) * size_t(w)];
        return std::find(p, p + w, quint8(1)) != p + w;
    }
    bool column(int x) const {
        for (int y = 0; y < h; ++y)
            if (inked(x, y)) return true;
        return false;
    }
};

struct Run {
    int start, end; // [start, end)
    int length() const { return end - start; }
};

// The inked runs of [0, n) and the blank runs between two of them.
void runs(int n, const std::function<bool(int)> &inked, QList<Run> *marks, QList<Run> *gaps) {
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

QList<QRect> regions(const QImage &image) {
    const QImage g = grey(image);
    const QList<QRect> whole{g.rect()};
    if (g.width() < 2 || g.height() < 2) return whole;
    const Ink ink(g);
    QList<Run> rows, rowGaps;
    runs(
        ink.h, [&](int y) { return ink.row(y); }, &rows, &rowGaps);
    if (rows.isEmpty()) return whole;
    // The usual height of a text line: the median run of inked rows, within the sizes of screen text.
    QList<int> heights;
    for (const Run &r : rows)
        heights.append(r.length());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const int line = std::clamp(heights[heights.size() / 2], 8, 40);
    // Text side by side (windows, columns): a blank gap of two lines' width between inked columns,
    // wider than any space between words. Then one layout.
    QList<Run> columns, columnGaps;
    runs(
        ink.w, [&](int x) { return ink.column(x); }, &columns, &columnGaps);
    for (const Run &gap : columnGaps)
        if (gap.length() >= 2 * line) return whole;
    // One column: cut in the middle of blank gaps of at least a line's height, into rows at least
    // kMinPieceLines lines tall.
    const int minHeight = kMinPieceLines * line;
    QList<QRect> out;
    int top = 0;
    for (const Run &gap : rowGaps) {
        const int middle = (gap.start + gap.end) / 2;
        if (gap.length() < line || middle - top < minHeight || ink.h - middle < minHeight) continue;
        out.append(QRect(0, top, ink.w, middle - top));
        top = middle;
    }
    out.append(QRect(0, top, ink.w, ink.h - top));
    return out;
}

} // namespace pevrix::PageCuts
