#include "InkMap.h"

#include <algorithm>
#include <cstdlib>

namespace pevrix {

InkMap::InkMap(const QImage &g)
    : m_w(g.width())
    , m_h(g.height())
    , m_at(size_t(m_w) * size_t(m_h), 0) {
    constexpr int kJump = 24;
    constexpr int kBorderRun = 48;
    // Strokes of letters in one column of a tight terminal can line up over a few rows of text; a
    // window's edge runs further.
    constexpr int kWallRun = 3 * kBorderRun;
    for (int y = 0; y < m_h; ++y) {
        const uchar *row = g.constScanLine(y);
        quint8 *out = &m_at[index(0, y)];
        for (int x = 1; x < m_w; ++x)
            out[x] = std::abs(row[x] - row[x - 1]) > kJump ? kInk : 0;
    }
    // Row by row, with each column's run of ink so far: the picture is read in memory order.
    std::vector<int> runStart(size_t(m_w), -1);
    const auto endRun = [&](int x, int end) {
        const int start = runStart[size_t(x)];
        if (start >= 0 && end - start >= kBorderRun)
            for (int r = start; r < end; ++r)
                m_at[index(x, r)] = end - start >= kWallRun ? kWall : 0;
        runStart[size_t(x)] = -1;
    };
    for (int y = 0; y < m_h; ++y) {
        const quint8 *row = &m_at[index(0, y)];
        for (int x = 1; x < m_w; ++x) {
            if (row[x]) {
                if (runStart[size_t(x)] < 0) runStart[size_t(x)] = y;
            } else if (runStart[size_t(x)] >= 0) {
                endRun(x, y);
            }
        }
    }
    for (int x = 1; x < m_w; ++x)
        endRun(x, m_h);
    m_columns.assign(size_t(m_w), 0);
    for (int y = 0; y < m_h; ++y) {
        const quint8 *row = &m_at[index(0, y)];
        for (int x = 0; x < m_w; ++x)
            m_columns[size_t(x)] |= row[x] == kInk;
    }
}

bool InkMap::row(int y) const {
    const quint8 *p = &m_at[index(0, y)];
    return std::find(p, p + m_w, kInk) != p + m_w;
}

} // namespace pevrix
