/*
 * Checks the classification of single code points as letters or word characters, and the reading
 * of code points from UTF-16 text in both directions. Numbers count as word characters but not as
 * letters, while combining marks count as both.
 */
#include "store/CharacterClass.h"

#include <gtest/gtest.h>

using namespace pevrix;

TEST(CharacterClass, LettersMarksAndNumbersPerCodePoint) {
    struct Case {
        char32_t c;
        bool letter, word;
    };
    for (const Case &c :
         {Case{U'a', true, true}, Case{U'Z', true, true}, Case{U'\u00E9', true, true},
          Case{U'\u0301', true, true}, // combining acute: a mark, which QChar::isLetterOrNumber leaves out
          Case{U'\u093F', true, true}, // Devanagari vowel sign (spacing mark)
          Case{U'\u0628', true, true}, Case{U'\u4E2D', true, true}, Case{U'\U0001D400', true, true},
          Case{U'7', false, true}, Case{U'\u0663', false, true},
          Case{U'\u2167', false, true}, // Roman numeral
          Case{U'\u00BD', false, true}, Case{U' ', false, false}, Case{U'-', false, false},
          Case{U'.', false, false}, Case{U'_', false, false}, Case{U'\u2713', false, false},
          Case{U'\U0001F600', false, false}}) {
        // The cast makes a failure print the code point as a hexadecimal number.
        EXPECT_EQ(CharacterClass::isLetter(c.c), c.letter) << std::hex << uint32_t(c.c);
        EXPECT_EQ(CharacterClass::isWordCharacter(c.c), c.word) << std::hex << uint32_t(c.c);
    }
}

TEST(CharacterClass, CodePointsAcrossSurrogatePairs) {
    const QString text = QString::fromUcs4(U"a\U0001D400b");
    qsizetype units = 0;
    // Positions count UTF-16 units: "a" is at 0, the mathematical letter fills 1 and 2, and "b" is
    // at 3. Reading at 1 and reading back from 3 therefore meet the same pair.
    EXPECT_EQ(CharacterClass::codePointAt(text, 1, &units), U'\U0001D400');
    EXPECT_EQ(units, 2);
    EXPECT_EQ(CharacterClass::codePointBefore(text, 3, &units), U'\U0001D400');
    EXPECT_EQ(units, 2);
    EXPECT_EQ(CharacterClass::codePointAt(text, 3, &units), U'b');
    EXPECT_EQ(units, 1);
    // A lone surrogate stands for itself.
    const QString lone = QString(QChar(0xD835)) + u'x';
    EXPECT_EQ(CharacterClass::codePointAt(lone, 0, &units), char32_t(0xD835));
    EXPECT_EQ(units, 1);
}
