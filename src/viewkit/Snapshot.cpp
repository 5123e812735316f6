/*
 * Turns widgets into images, then combines and stores them. render() lays a widget out and grabs
 * it, onBackdrop() puts a picture on a colour, sheet() arranges several pictures in a captioned
 * grid, and save() writes a PNG. The functions share no state, but render() does change the widget
 * it is given: its size, and for a hidden one its attributes and visibility.
 */
#include "Snapshot.h"

#include "Fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QPainter>
#include <QSaveFile>
#include <QWidget>
#include <algorithm>

namespace pevrix::Snapshot {

QImage render(QWidget *widget, QSize size) {
    if (!widget) return {};
    // A widget not on screen yet is shown without a window, so layouts run as they would for the
    // user; one already on screen is pictured where it is.
    const bool offscreen = !widget->isVisible();
    if (offscreen) {
        widget->setAttribute(Qt::WA_DontShowOnScreen, true);
        // A lone widget that draws no background of its own leaves the rest of the picture clear.
        if (widget->isWindow() && !widget->autoFillBackground())
            widget->setAttribute(Qt::WA_TranslucentBackground);
    }
    // Polishing applies style and font, and activating the layout refreshes its cached sizes; both
    // must precede sizeHint() or the hint may be out of date.
    widget->ensurePolished();
    if (widget->layout()) widget->layout()->activate();
    const QSize hint = widget->sizeHint();
    // The width is settled first because the height may depend on it. The default QSize is -1 ×
    // -1, so both sides are derived; 300 × 0 keeps the 300 and derives only the height.
    if (size.width() <= 0) size.setWidth(hint.width());
    if (size.height() <= 0) {
        if (widget->hasHeightForWidth())
            size.setHeight(widget->heightForWidth(size.width()));
        else if (widget->layout() && widget->layout()->hasHeightForWidth())
            size.setHeight(widget->layout()->totalHeightForWidth(size.width()));
        else
            size.setHeight(hint.height());
    }
    widget->resize(size);
    // The widget is not hidden again, so a later render() finds it visible and skips the
    // off-screen setup.
    if (offscreen) widget->show();
    if (widget->layout()) widget->layout()->activate();
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // At a ratio of 1, drawImage() in sheet() covers exactly image.width() by image.height(), the
    // sizes its grid is computed from.
    image.setDevicePixelRatio(1);
    return image;
}

QImage onBackdrop(const QImage &image, const QColor &backdrop) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(backdrop);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

QImage sheet(const QList<std::pair<QString, QImage>> &pictures, int columns, const QColor &backdrop) {
    constexpr int gap = 16, caption = 18;
    columns = std::max(1, columns);
    const int count = int(pictures.size());
    // Rounds up so a partly filled last row counts: 7 pictures in 3 columns give (7 + 2) / 3 = 3
    // rows.
    const int rows = (count + columns - 1) / columns;
    QList<int> widths(columns, 0), heights(rows, 0);
    for (int i = 0; i < count; ++i) {
        const QImage &image = pictures[i].second;
        // Each column is as wide as its widest picture, but at least 120 to leave room for
        // captions.
        widths[i % columns] = std::max({widths[i % columns], image.width(), 120});
        heights[i / columns] = std::max(heights[i / columns], image.height() + caption);
    }
    // Pictures of 100 × 50 and 200 × 80 in two columns give widths 120 and 200 and a row height of
    // 98, so the sheet is 16 + 136 + 216 = 368 wide and 16 + 114 = 130 high.
    int width = gap, height = gap;
    for (int w : widths)
        width += w + gap;
    for (int h : heights)
        height += h + gap;
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    out.fill(backdrop);
    QPainter painter(&out);
    painter.setFont(Fonts::ui(11));
    painter.setPen(QColor(255, 255, 255, 150));
    int y = gap;
    for (int row = 0; row < rows; ++row) {
        int x = gap;
        for (int column = 0; column < columns; ++column) {
            const int i = row * columns + column;
            if (i >= count) break;
            painter.drawText(QRect(x, y, widths[column], caption), Qt::AlignLeft | Qt::AlignTop,
                             pictures[i].first);
            painter.drawImage(x, y + caption, pictures[i].second);
            x += widths[column] + gap;
        }
        y += heights[row] + gap;
    }
    return out;
}

bool save(const QImage &image, const QString &path) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // encoding leaves an existing picture as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace pevrix::Snapshot
