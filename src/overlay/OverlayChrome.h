#pragma once

#include <QPainterPath>
#include <QPen>
#include <QSize>
#include <QWidget>

namespace pevrix {

// The overlay panel's rounded outline.
inline constexpr qreal kOverlayRadius = 14.4;
QPainterPath overlayShape(const QRectF &rect);

// The panel's edge: the corners outside the rounded shape are cleared and the border drawn
// (dotted while the windows are hidden). Paths are made once per size.
class OverlayChrome {
public:
    void setDotted(bool on);
    bool dotted() const { return m_dotted; }

    // Paints the edge of a panel of `size` where it meets `dirty` (the panel's coordinates).
    void paint(QPainter &painter, const QSize &size, const QRect &dirty);

private:
    void build(const QSize &size);

    bool m_dotted = false;
    QSize m_size;
    QPainterPath m_outside, m_ring;
    QPen m_pen;
};

// Lies over a bar, whose fill would cover the panel's corners and border there. The body has
// none over it: its sides leave the border to the view, so it can scroll by moving pixels.
class EdgeCover : public QWidget {
    Q_OBJECT
public:
    EdgeCover(OverlayChrome &chrome, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    OverlayChrome &m_chrome;
};

} // namespace pevrix
