#include "TextLineOrder.h"

#include <QStringList>
#include <cmath>

namespace pevrix {

bool readsBefore(const TextLine &a, const TextLine &b) {
    const double dy = a.box.center().y() - b.box.center().y();
    if (std::abs(dy) > 0.01) return dy > 0;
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
