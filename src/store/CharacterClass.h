#pragma once

#include <QString>

// Character classes by Unicode general category, decided per code point. QChar::isLetterOrNumber
// leaves marks out, so a decomposed "é" would split a word in two.
namespace pevrix::CharacterClass {

// Letters and marks (categories L and M).
bool isLetter(char32_t c);
// Letters, marks and numbers (categories L, M and N).
bool isWordCharacter(char32_t c);

// The code point that starts at `i` (a surrogate pair counts as one) and its length in code units.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype *units = nullptr);
// The code point that ends just before `i`, and its length in code units.
char32_t codePointBefore(const QString &text, qsizetype i, qsizetype *units = nullptr);

// `text` without the spaces and tabs at its ends (other white space, line ends included, stays).
QString trimmedSpacesAndTabs(const QString &text);

} // namespace pevrix::CharacterClass
