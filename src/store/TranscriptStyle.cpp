/*
 * Turns a transcription mode into the language and hint of an upload, tests whether a text is
 * mainly in Arabic script, and holds the table of translation choices. The functions do not call
 * each other. The only state is the table, built on first use and constant afterwards.
 */
#include "TranscriptStyle.h"

#include "CharacterClass.h"

#include <QList>

namespace pevrix {

namespace TranscriptStyle {

Request request(const QString &mode) {
    if (mode == u"en")
        return {QStringLiteral("en"),
                QStringLiteral(
                    "Transcribe in English. If someone speaks Hindi or mixes Hindi and English, write it "
                    "in English using Roman letters, never Urdu or Arabic script.")};
    // The language is "en" as in the English mode, so only the hint separates the two.
    if (mode == u"hinglish")
        return {QStringLiteral("en"),
                QStringLiteral(
                    "Hinglish conversation written in Roman letters, for example: Haan, main kal meeting "
                    "mein aaunga. Aap kya kar rahe ho? Never use Urdu, Arabic or Devanagari script.")};
    if (mode == u"hi")
        return {QStringLiteral("hi"),
                QString::fromUtf8("यह बातचीत हिंदी में है। देवनागरी लिपि में लिखें, उर्दू लिपि में नहीं। English "
                                  "words can stay in English.")};
    if (mode == u"auto") return {std::nullopt, QString()};
    // Any other mode is itself the language: "fr" gives language "fr" with an empty hint.
    return {mode, QString()};
}

bool isArabicScript(const QString &text) {
    qsizetype letters = 0, arabic = 0;
    // UCS-4 holds one value per code point, so a letter that UTF-16 stores as a surrogate pair
    // counts once.
    for (char32_t c : text.toUcs4()) {
        if (!CharacterClass::isLetter(c)) continue;
        ++letters;
        // U+FE00–U+FE6F (variation selectors, half marks, small forms) sit between the two
        // presentation-form blocks and are not Arabic.
        if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0xFB50 && c <= 0xFDFF) ||
            (c >= 0xFE70 && c <= 0xFEFF))
            ++arabic;
    }
    // Strictly more than half: 3 of 5 letters pass (6 > 5), 2 of 4 do not (4 > 4). A text without
    // letters gives false.
    return letters > 0 && 2 * arabic > letters;
}

} // namespace TranscriptStyle

const std::vector<TranslationLanguage> &translationLanguages() {
    static const std::vector<TranslationLanguage> table{{"", "Off"},
                                                        {"English", "English"},
                                                        {"Hindi", "Hindi"},
                                                        {"Hinglish", "Hinglish (Roman)"},
                                                        {"Spanish", "Spanish"},
                                                        {"French", "French"},
                                                        {"German", "German"},
                                                        {"Arabic", "Arabic"},
                                                        {"Chinese", "Chinese"},
                                                        {"Japanese", "Japanese"}};
    return table;
}

} // namespace pevrix
