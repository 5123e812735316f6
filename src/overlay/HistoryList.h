#pragma once

#include "overlay/HistoryListRows.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <vector>

namespace pevrix {

class PlainButton;

// The history screen's list: one widget that lays out fixed-height rows, paints only the rows
// in the exposed area and finds the row under a click, so thousands of sessions open and
// repaint at once. Titles are elided to one line. The refresh button of the upcoming section is
// its one child.
class HistoryList : public QWidget {
    Q_OBJECT
public:
    using Row = HistoryListRows::Row;

    explicit HistoryList(QWidget *parent = nullptr);

    void setRows(QList<Row> rows);
    // Marks the row numbered `number` selected, without laying out again.
    void setSelection(int number);
    const QList<Row> &rows() const { return m_rows; }

    // A row's box in the widget: the clickable, highlighted rectangle of a row, the whole band
    // of the others.
    QRectF rowRect(qsizetype index) const;
    // The index of the row numbered `number`; -1 when none.
    qsizetype indexOfNumber(int number) const;
    // The row under `point`, when clickable; -1 otherwise.
    qsizetype rowAt(const QPointF &point) const;
    PlainButton *refreshButton() const { return m_refresh; }
    // Where a clickable row draws its parts; null rectangles for parts it does not show.
    struct RowParts {
        QRectF tile, title, trailing, time;
    };
    RowParts rowParts(qsizetype index) const;

    std::function<void(const Row &row)> onActivate;
    std::function<void()> onRefresh;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Sizes of the rows, in pixels.
    static constexpr qreal rowHeight = 55.8, sidePadding = 10.8, radius = 13.5;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Each row's band: its top and height (padding included) at `width`.
    void layOut(int width) const;
    qreal bandHeight(const Row &row, int width) const;
    RowParts parts(const Row &row, const QRectF &box) const;
    void paintRow(QPainter &painter, const Row &row, const QRectF &box) const;
    void placeRefresh();

    QList<Row> m_rows;
    mutable std::vector<qreal> m_tops; // one more than rows: the end
    mutable int m_laidOutWidth = -1;
    qsizetype m_pressed = -1;
    PlainButton *m_refresh;
};

} // namespace pevrix
