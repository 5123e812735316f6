#pragma once

#include <QImage>
#include <QtGlobal>
#include <vector>

namespace pevrix {

// Where text may be on a grey picture: a brightness jump between neighbours in a row. A column
// that jumps in a long vertical run is a window edge, a rule or a panel border, not text: it is no
// ink there, and it is a wall that no run of ink reaches across (a back window's line stops at the
// front window's edge).
class InkMap {
public:
    explicit InkMap(const QImage &grey);

    int width() const { return m_w; }
    int height() const { return m_h; }
    bool inked(int x, int y) const { return m_at[index(x, y)] == kInk; }
    bool wall(int x, int y) const { return m_at[index(x, y)] == kWall; }
    // Whether row `y` holds ink anywhere; whether column `x` does.
    bool row(int y) const;
    bool column(int x) const { return m_columns[size_t(x)]; }

private:
    static constexpr quint8 kInk = 1, kWall = 2;
    size_t index(int x, int y) const { return size_t(y) * size_t(m_w) + size_t(x); }
    int m_w = 0, m_h = 0;
    std::vector<quint8> m_at; // row by row: 0, kInk or kWall
    std::vector<quint8> m_columns;
};

} // namespace pevrix
