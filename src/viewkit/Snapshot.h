#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <utility>

class QWidget;

namespace pevrix {

// Renders widgets off screen into images: the test pictures and the snapshot renderer use it.
namespace Snapshot {

// Lays `widget` out at `size` (a side of 0 or less: from the size hint, the height for the
// width when the layout has one), renders it with QWidget::grab and
// returns the picture at one image pixel per device-independent pixel. Where the widget draws
// nothing the picture is transparent.
QImage render(QWidget *widget, QSize size = {});

// `image` composed over an opaque `backdrop`.
QImage onBackdrop(const QImage &image, const QColor &backdrop);

// Several pictures in one sheet: each under its name, in rows of `columns`.
QImage sheet(const QList<std::pair<QString, QImage>> &pictures, int columns, const QColor &backdrop);

// Writes `image` as PNG to `path` (atomically), creating its folder. False on failure.
[[nodiscard]] bool save(const QImage &image, const QString &path);

} // namespace Snapshot
} // namespace pevrix
