/*
 * Counts and cuts text at grapheme boundaries, so a cut can't part a base letter from its
 * combining mark.
 */
#include "Graphemes.h"

#include <QTextBoundaryFinder>

namespace pevrix::Graphemes {

qsizetype count(const QString &text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    // The finder starts at 0, so each step that succeeds has crossed one grapheme; -1 means the
    // end was passed.
    while (finder.toNextBoundary() != -1)
        ++n;
    return n;
}

QString prefix(const QString &text, qsizetype n) {
    if (n <= 0) return {};
    if (text.size() <= n) return text; // fewer code units than n means fewer graphemes too
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // For "e", U+0301, "x" and n = 1 the first boundary is 2, so both units of the accented
        // letter are kept.
        pos = finder.toNextBoundary();
        if (pos == -1) return text;
    }
    return text.left(pos);
}

QString suffix(const QString &text, qsizetype n) {
    if (n <= 0) return {};
    if (text.size() <= n) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype pos = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // -1 here means the start was passed: the text has fewer than `n` graphemes.
        pos = finder.toPreviousBoundary();
        if (pos == -1) return text;
    }
    return text.mid(pos);
}

} // namespace pevrix::Graphemes
