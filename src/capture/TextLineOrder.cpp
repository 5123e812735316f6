#include "TextLineOrder.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace pevrix {

bool readsBefore(const TextLine &a, const TextLine &b) {
    // Two rows of small text (a terminal's 10 px font) lie closer than 0.01 of the screen: lines
    // further apart than half the shorter one's height are rows of their own.
    const double tolerance = std::min(0.01, std::min(a.box.height(), b.box.height()) / 2);
    const double dy = a.box.center().y() - b.box.center().y();
    if (std::abs(dy) > tolerance) return dy > 0;
    return a.box.left() < b.box.left();
}

QString joinInReadingOrder(QList<TextLine> lines) {
    mergeSort(lines, readsBefore);
    QStringList texts;
    texts.reserve(lines.size());
    for (const TextLine &line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

} // namespace pevrix
