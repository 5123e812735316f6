#pragma once

// Small screens drawn in code, the same pixels on every run and machine, each showing one way a
// reading of the screen's text can go wrong: texture taken for text, a listing cut into cells,
// a line dropped or cut short, a frame read as a letter.

#include "platform/InkRuns.h"
#include "platform/TextRecognizer.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace pevrix::test {

inline QString textOf(const QList<RecognizedLine> &lines, const QString &between = " ") {
    QStringList texts;
    for (const RecognizedLine &l : lines)
        texts.append(l.text);
    return texts.join(between);
}

inline QFont fontOf(const char *family, int pixels, bool bold = false) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Photo-like grain: a soft mottle of light and shade with fine noise on it, from a fixed seed.
inline QImage grain(QSize size, quint32 seed = 11, int noise = 18) {
    QRandomGenerator random(seed);
    // The mottle: random values on a coarse grid, blended across each cell.
    const int cell = 24;
    const int gw = size.width() / cell + 2, gh = size.height() / cell + 2;
    std::vector<int> coarse(size_t(gw) * size_t(gh));
    for (int &v : coarse)
        v = 60 + int(random.bounded(140));
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int cy = y / cell;
        const double fy = double(y % cell) / cell;
        for (int x = 0; x < size.width(); ++x) {
            const int cx = x / cell;
            const double fx = double(x % cell) / cell;
            const auto at = [&](int i, int j) { return double(coarse[size_t(j) * size_t(gw) + size_t(i)]); };
            const double base = (at(cx, cy) * (1 - fx) + at(cx + 1, cy) * fx) * (1 - fy) +
                                (at(cx, cy + 1) * (1 - fx) + at(cx + 1, cy + 1) * fx) * fy;
            const int v = std::clamp(int(base) + int(random.bounded(2 * noise + 1)) - noise, 0, 255);
            row[x] = qRgb(v, std::clamp(v - 10, 0, 255), std::clamp(v - 25, 0, 255));
        }
    }
    return image;
}

// A plain window of lines of 16-pixel text at `at`, on whatever is behind it.
inline void drawWindow(QImage &image, const QRect &at, const QStringList &lines) {
    QPainter p(&image);
    p.fillRect(at, QColor(250, 250, 250));
    p.setPen(QColor(90, 90, 90));
    p.drawRect(at.adjusted(0, 0, -1, -1));
    p.setPen(Qt::black);
    p.setFont(fontOf("DejaVu Sans", 16));
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(at.left() + 16, at.top() + 30 + 26 * int(i), lines[i]);
}

inline const QStringList kWindowLines{
    "Send the budget review to Maria before Friday", "The storage plan needs one more careful look",
    "Seventy customers answered the spring survey", "Keep every decision with its owner and a date"};

// Pinstripes: small combs of five 1-pixel lines over the top of the screen.
inline void drawCombs(QImage &image, const QRect &area) {
    QPainter p(&image);
    p.setPen(QColor(40, 40, 40));
    for (int y = area.top(); y + 16 <= area.bottom(); y += 24)
        for (int x = area.left() + (y / 24 % 2) * 16; x + 10 <= area.right(); x += 32)
            for (int i = 0; i < 5; ++i)
                p.drawLine(x + 2 * i, y, x + 2 * i, y + 15);
}

// Small chequered marks, as an icon-strewn desktop shows them, over all of `image`.
inline void drawMarks(QImage &image, int count, quint32 seed = 5) {
    QRandomGenerator random(seed);
    QPainter p(&image);
    for (int i = 0; i < count; ++i) {
        const int x = int(random.bounded(image.width() - 16)), y = int(random.bounded(image.height() - 16));
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                p.fillRect(x + 3 * k, y + 3 * j, 3, 3,
                           (j + k) % 2 ? QColor(20, 20, 20) : QColor(235, 235, 235));
    }
}

struct ListingRow {
    QString mode, links, owner, group, size, date, time, name;
    QColor colour;
    bool bold;
};

inline const QList<ListingRow> &listingRows() {
    static const QColor plain(229, 229, 229), blue(92, 92, 255), green(0, 205, 0), magenta(205, 0, 205),
        cyan(0, 205, 205);
    static const QList<ListingRow> rows{
        {"drwxr-xr-x", "2", "root", "root", "4096", "2026-03-14", "09:30", "backups", blue, true},
        {"-rw-r--r--", "1", "root", "root", "0", "2026-03-14", "09:30", "empty.txt", plain, false},
        {"-rwxr-xr-x", "1", "root", "root", "8192", "2026-03-12", "17:05", "deploy.sh", green, true},
        {"-rw-r--r--", "1", "root", "root", "51234", "2026-03-14", "09:30", "logo.png", magenta, true},
        {"lrwxrwxrwx", "1", "root", "root", "11", "2026-03-10", "08:15", "latest", cyan, true},
        {"-rw-r--r--", "1", "root", "root", "1204", "2026-03-11", "14:42", "notes.md", plain, false},
        {"drwxr-xr-x", "5", "root", "root", "4096", "2026-03-09", "11:03", "reports", blue, true},
        {"-rw-r--r--", "1", "root", "root", "0", "2026-03-14", "09:31", "todo.txt", plain, false},
    };
    return rows;
}

// `ls -l --color` in a dark terminal, 16-pixel monospace (12 points): columns padded as the
// command pads them, the names coloured.
inline QImage colourListing() {
    QImage image(720, 30 + 20 * int(listingRows().size() + 1), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    const QFont font = fontOf("DejaVu Sans Mono", 16);
    const QFont bold = fontOf("DejaVu Sans Mono", 16, true);
    const int advance = QFontMetrics(font).horizontalAdvance('m');
    p.setFont(font);
    p.setPen(QColor(229, 229, 229));
    p.drawText(6, 20, "$ ls -l --color");
    int y = 40;
    for (const ListingRow &r : listingRows()) {
        const QString head =
            QString("%1 %2 %3 %4 %5 %6 %7 ")
                .arg(r.mode, r.links, r.owner, r.group, r.size.rightJustified(5), r.date, r.time);
        p.setFont(font);
        p.setPen(QColor(229, 229, 229));
        p.drawText(6, y, head);
        p.setFont(r.bold ? bold : font);
        p.setPen(r.colour);
        p.drawText(6 + advance * int(head.size()), y, r.name);
        y += 20;
    }
    return image;
}

// White 20-pixel text over a gradient from dark blue to orange.
inline const QStringList kGradientLines{"The team will finish their class project on Thursday afternoon",
                                        "Bring anything else you need for the long weekend trip",
                                        "The small puppet show starts right after the school lunch"};

inline QImage gradientText() {
    QImage image(760, 150, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, image.width(), 0);
    gradient.setColorAt(0, QColor(10, 20, 90));
    gradient.setColorAt(1, QColor(255, 140, 30));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::white);
    p.setFont(fontOf("DejaVu Sans", 20));
    for (qsizetype i = 0; i < kGradientLines.size(); ++i)
        p.drawText(16, 40 + 40 * int(i), kGradientLines[i]);
    return image;
}

} // namespace pevrix::test
