#include "PageCuts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pevrix::PageCuts {

QImage grey(const QImage &image) {
    return image.format() == QImage::Format_Grayscale8 ? image
                                                       : image.convertToFormat(QImage::Format_Grayscale8);
}

namespace {

// How much of `line`'s width the lines read beside it (half its height or more in common) span.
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

} // namespace

bool isRead(const QRect &line, const QList<QRect> &read) {
    return 4 * coveredWidth(line, read) >= 3 * line.width();
}

bool leavesUnread(const QRect &run, const QList<QRect> &read) {
    return run.width() - coveredWidth(run, read) >= run.height();
}

int linesPerPiece(const QList<TextBlock> &blocks, int wanted) {
    qsizetype total = 0;
    for (const TextBlock &b : blocks)
        total += b.lines.size();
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
    std::vector<quint8> at;      // 1 where ink is, row by row
    std::vector<quint8> columns; // 1 where a column holds ink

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
        // Row by row, with each column's run of ink so far: the picture is read in memory order.
        std::vector<int> runStart(size_t(w), -1);
        const auto endRun = [&](int x, int end) {
            const int start = runStart[size_t(x)];
            if (start >= 0 && end - start >= kBorderRun)
                for (int r = start; r < end; ++r)
                    at[size_t(r) * size_t(w) + size_t(x)] = 0;
            runStart[size_t(x)] = -1;
        };
        for (int y = 0; y < h; ++y) {
            const quint8 *row = &at[size_t(y) * size_t(w)];
            for (int x = 1; x < w; ++x) {
                if (row[x]) {
                    if (runStart[size_t(x)] < 0) runStart[size_t(x)] = y;
                } else if (runStart[size_t(x)] >= 0) {
                    endRun(x, y);
                }
            }
        }
        for (int x = 1; x < w; ++x)
            endRun(x, h);
        columns.assign(size_t(w), 0);
        for (int y = 0; y < h; ++y) {
            const quint8 *row = &at[size_t(y) * size_t(w)];
            for (int x = 0; x < w; ++x)
                columns[size_t(x)] |= row[x];
        }
    }
    bool inked(int x, int y) const { return at[size_t(y) * size_t(w) + size_t(x)]; }
    bool row(int y) const {
        const quint8 *p = &at[size_t(y) * size_t(w)];
        return std::find(p, p + w, quint8(1)) != p + w;
    }
    bool column(int x) const { return columns[size_t(x)]; }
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

namespace pevrix::PageCuts {

namespace {

// Union-find over the runs of ink of all rows.
struct Groups {
    std::vector<int> parent;
    int add() {
        parent.push_back(int(parent.size()));
        return parent.back();
    }
    int root(int i) {
        while (parent[size_t(i)] != i)
            i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        return i;
    }
    void join(int a, int b) { parent[size_t(root(a))] = root(b); }
};

} // namespace

QList<QRect> inkRuns(const QImage &image) {
    const QImage g = grey(image);
    if (g.width() < 2 || g.height() < 2) return {};
    const Ink ink(g);
    // Letters of a word, and words of a line, are closer than this; table cells and controls side
    // by side are further apart.
    constexpr int kJoin = 9;
    // Screen text, a line or a few touching lines, a field's or a button's border included.
    constexpr int kLeast = 6, kMost = 72;
    struct Span {
        int left, right, group;
    };
    Groups groups;
    std::vector<QRect> boxes;
    QList<Span> above, here;
    for (int y = 0; y < ink.h; ++y) {
        here.clear();
        for (int x = 1; x < ink.w; ++x) {
            if (!ink.inked(x, y)) continue;
            if (!here.isEmpty() && x - here.back().right <= kJoin) {
                here.back().right = x;
                continue;
            }
            here.append({x, x, groups.add()});
            boxes.emplace_back();
        }
        // Runs of neighbouring rows that overlap are one group.
        for (qsizetype i = 0, j = 0; i < here.size() && j < above.size();) {
            if (here[i].left <= above[j].right && above[j].left <= here[i].right)
                groups.join(here[i].group, above[j].group);
            if (here[i].right < above[j].right)
                ++i;
            else
                ++j;
        }
        for (const Span &s : here)
            boxes[size_t(s.group)] = QRect(QPoint(s.left, y), QPoint(s.right, y));
        std::swap(above, here);
    }
    std::vector<QRect> merged(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        QRect &m = merged[size_t(groups.root(int(i)))];
        m = m.isNull() ? boxes[i] : m | boxes[i];
    }
    QList<QRect> out;
    for (size_t i = 0; i < merged.size(); ++i) {
        const QRect &r = merged[i];
        // A single letter or a symbol (a window's close button) is not worth a reading of its own.
        if (r.isNull() || r.height() < kLeast || r.height() > kMost || r.width() < std::max(10, r.height()))
            continue;
        out.append(r);
    }
    std::sort(out.begin(), out.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return out;
}

} // namespace pevrix::PageCuts
