#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

class QPainter;

namespace pevrix::test {

// A widget that draws with `paint` (antialiased), for pictures of shapes that are not widgets.
class PaintedWidget : public QWidget {
public:
    explicit PaintedWidget(std::function<void(QPainter &, const QRectF &)> paint)
        : m_paint(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::function<void(QPainter &, const QRectF &)> m_paint;
};

// The opaque colour pictures are checked against: translucent fills show over it.
QColor backdrop();

// Renders `widget` off screen (at `size`, or its size hint), keeps the picture as
// $PEVRIX_TEST_OUTPUT/<name>.png for people to look at, and returns it over backdrop().
QImage renderWidget(QWidget *widget, const QString &name, QSize size = {});
// Keeps an already rendered picture under the test output folder.
void keep(const QImage &image, const QString &name);
QString outputPath(const QString &name);

// The colour `fill` shows over an opaque `under`.
QColor over(const QColor &fill, const QColor &under = backdrop());

// The pixel at `at` is within `tolerance` of `expected` on every channel.
::testing::AssertionResult pixelNear(const QImage &image, QPoint at, const QColor &expected,
                                     int tolerance = 6);
// The smallest rectangle holding every pixel that differs from `background` by more than `tolerance`.
QRect inkBounds(const QImage &image, const QColor &background = backdrop(), int tolerance = 10);
// Whether any pixel inside `area` differs from `background` by more than `tolerance`.
bool hasInk(const QImage &image, const QRect &area, const QColor &background = backdrop(),
            int tolerance = 10);

} // namespace pevrix::test
