/*
 * Checks the transcript style helpers against fixed tables. A language mode gives the language
 * sent and a hint text, the script check counts letters, and the translation list keeps its order.
 * The cases sit on the edges where a small change shows.
 */
#include "store/TranscriptStyle.h"

#include <QList>
#include <gtest/gtest.h>

using namespace pevrix;

TEST(TranscriptStyle, RequestByMode) {
    struct Case {
        const char *mode;
        std::optional<QString> language;
        qsizetype hintScalars;
    };
    for (const auto &c : {Case{"en", "en", 144}, Case{"hinglish", "en", 162}, Case{"hi", "hi", 104},
                          Case{"auto", std::nullopt, 0}, Case{"EN", "EN", 0}, Case{"de", "de", 0}}) {
        const auto r = TranscriptStyle::request(c.mode);
        EXPECT_EQ(r.language, c.language) << c.mode;
        // Counts code points, not UTF-16 units. "EN" gets no hint though "en" does, so modes match
        // by exact case.
        EXPECT_EQ(r.hint.toUcs4().size(), c.hintScalars) << c.mode;
    }
    EXPECT_EQ(TranscriptStyle::request("hi").hint.toUtf8().size(), 216);
}

TEST(TranscriptStyle, ArabicScriptWhenMoreThanHalfTheLettersAre) {
    struct Case {
        const char *text;
        bool arabic;
    };
    // Exactly half is not enough: 2 Arabic letters of 4 give false, 3 of 5 give true.
    for (auto c : {Case{"", false}, Case{"123 ?!", false}, Case{"مرab", false}, Case{"مرحab", true},
                   Case{"مرحبا بك", true}, Case{"hello", false},
                   // Variation selectors and combining half marks are not Arabic letters.
                   Case{"❤️", false}, Case{"a\xEF\xB8\x8F\xEF\xB8\x8F", false},
                   // Presentation forms on both sides of that gap are.
                   Case{"\xEF\xAD\x90\xEF\xBB\xBB", true}})
        EXPECT_EQ(TranscriptStyle::isArabicScript(QString::fromUtf8(c.text)), c.arabic) << c.text;
}

TEST(TranscriptStyle, TranslationLanguagesInOrder) {
    const auto &t = translationLanguages();
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t.front().code, "");
    EXPECT_EQ(t.front().name, "Off");
    EXPECT_EQ(t[3].code, "Hinglish");
    EXPECT_EQ(t[3].name, "Hinglish (Roman)");
    EXPECT_EQ(t.back().code, "Japanese");
}
