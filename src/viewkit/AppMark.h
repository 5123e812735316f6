#pragma once

#include <QColor>
#include <QWidget>

class QPainter;

namespace pevrix {

// The application's logo glyph: a ring, a bar on its right-hand stroke and a four-pointed sparkle,
// drawn in a 44 × 44 design square scaled to the shorter side and anchored at the top-left.
class AppMark : public QWidget {
    Q_OBJECT
public:
    explicit AppMark(QWidget *parent = nullptr);

    // The caller's foreground colour (white by default).
    void setColour(const QColor &colour);

    static void paint(QPainter &painter, const QSizeF &canvas, const QColor &colour);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_colour = Qt::white;
};

} // namespace pevrix
