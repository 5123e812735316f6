#pragma once

// Comparing what two text recognitions read: the words of one that the other holds, in order.

#include "capture/TextLineOrder.h"
#include "platform/TextRecognizer.h"

#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace pevrix::test {

inline QStringList wordsOf(const QString &text) {
    return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// The lines as the screenshot's text gives them: in reading order, joined by line feeds.
inline QString readingOrder(const QList<RecognizedLine> &lines, QSize size) {
    QList<TextLine> normalised;
    const double w = size.width(), h = size.height();
    for (const RecognizedLine &r : lines)
        normalised.append({r.text, QRectF(r.box.x() / w, 1.0 - (r.box.y() + r.box.height()) / h,
                                          r.box.width() / w, r.box.height() / h)});
    return joinInReadingOrder(normalised);
}

// The words of `reference` that `text` does not hold, in order. The two are aligned character by
// character (case and white space aside, so a word read in two pieces still lines up), and a word
// of three or more characters is held when one of them, or a quarter if that is more, found no
// partner; a shorter word must line up whole. A letter read differently is not lost text, a
// dropped word or line is, and so is a line read in another order.
inline QStringList wordsMissing(const QString &reference, const QString &text) {
    std::vector<char32_t> a, b;
    std::vector<int> wordOf;
    std::vector<int> lengths;
    const QStringList words = wordsOf(reference);
    for (const QString &word : words) {
        for (char32_t c : word.toCaseFolded().toUcs4()) {
            a.push_back(c);
            wordOf.push_back(int(lengths.size()));
        }
        lengths.push_back(int(word.toCaseFolded().toUcs4().size()));
    }
    for (const QString &word : wordsOf(text))
        for (char32_t c : word.toCaseFolded().toUcs4())
            b.push_back(c);
    const size_t n = a.size(), m = b.size();
    // Longest common subsequence, then walked back to see which characters of `reference` it uses.
    std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            table[i][j] = a[i] == b[j] ? table[i + 1][j + 1] + 1 : std::max(table[i + 1][j], table[i][j + 1]);
    std::vector<int> unmatched = lengths;
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            --unmatched[size_t(wordOf[i])];
            ++i;
            ++j;
        } else if (table[i + 1][j] >= table[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    QStringList missing;
    for (size_t w = 0; w < lengths.size(); ++w)
        if (unmatched[w] > (lengths[w] >= 3 ? std::max(1, lengths[w] / 4) : 0))
            missing.append(words[qsizetype(w)]);
    return missing;
}

// How many words of `reference` `text` holds, in the same order (see wordsMissing).
inline int wordsHeld(const QString &reference, const QString &text) {
    return int(wordsOf(reference).size() - wordsMissing(reference, text).size());
}

} // namespace pevrix::test
