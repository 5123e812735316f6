#pragma once

#include <QList>
#include <QRectF>
#include <QString>

namespace pevrix {

// One recognised line with its box normalised to 0..1, origin at the picture's lower-left corner.
struct TextLine {
    QString text;
    QRectF box;
};

// Reading order: a clearly higher line first; lines within 0.01 of each other, and within half the
// shorter one's height, by their left edge.
// Not a strict weak ordering (lines at 0.500, 0.508 and 0.516 chain), so it may only be used by
// a sort that does nothing but call it.
bool readsBefore(const TextLine &a, const TextLine &b);

// Stable top-down merge sort that only ever asks `before(right, left)`: an element moves ahead
// of an earlier one only when it reads strictly before it. Safe with any comparison.
template <typename T, typename Before> void mergeSort(QList<T> &items, Before before) {
    const qsizetype n = items.size();
    if (n < 2) return;
    QList<T> scratch(items);
    // Sorts [lo, hi) of `from` into `to`; `from` and `to` hold the same elements on entry.
    auto sort = [&](auto &self, QList<T> &from, QList<T> &to, qsizetype lo, qsizetype hi) -> void {
        if (hi - lo < 2) return;
        const qsizetype mid = lo + (hi - lo) / 2;
        self(self, to, from, lo, mid);
        self(self, to, from, mid, hi);
        qsizetype i = lo, j = mid, k = lo;
        while (i < mid && j < hi)
            to[k++] = before(from[j], from[i]) ? from[j++] : from[i++];
        while (i < mid)
            to[k++] = from[i++];
        while (j < hi)
            to[k++] = from[j++];
    };
    sort(sort, scratch, items, 0, n);
}

// The lines in reading order, their texts joined by line feeds.
QString joinInReadingOrder(QList<TextLine> lines);

} // namespace pevrix
