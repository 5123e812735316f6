/*
 * Classifies code points, reads them out of UTF-16 text in either direction and trims blanks. The
 * two readers return what the two classifiers take, and their `units` result tells a caller how
 * far to move its index.
 */
#include "CharacterClass.h"

#include <QChar>

namespace pevrix::CharacterClass {

bool isLetter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

bool isWordCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return isLetter(c);
    }
}

char32_t codePointAt(const QString &text, qsizetype i, qsizetype *units) {
    // `i` must be a valid index, so the end position is not allowed.
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        if (units) *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    // A surrogate without its partner comes back as itself with length 1, so a scan still
    // advances.
    if (units) *units = 1;
    return c.unicode();
}

char32_t codePointBefore(const QString &text, qsizetype i, qsizetype *units) {
    // `i` must be at least 1; `i >= 2` below keeps the look at the other half inside the text.
    const QChar c = text.at(i - 1);
    if (c.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate()) {
        if (units) *units = 2;
        return QChar::surrogateToUcs4(text.at(i - 2), c);
    }
    if (units) *units = 1;
    return c.unicode();
}

QString trimmedSpacesAndTabs(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    // In an all-blank text `begin` has already reached `end`, so this loop stops at once and the
    // result is empty.
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace pevrix::CharacterClass
