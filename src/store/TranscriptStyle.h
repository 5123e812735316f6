#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace pevrix {

namespace TranscriptStyle {

struct Request {
    std::optional<QString> language; // absent: the service detects the language
    QString hint;
};

// The language and style hint a transcription upload carries for a "transcriptLanguageMode".
Request request(const QString &mode);
// Whether more than half of the letters of `text` are Arabic-script letters.
bool isArabicScript(const QString &text);

} // namespace TranscriptStyle

struct TranslationLanguage {
    QString code;
    QString name;
};
// The choices of live translation, in order; "" is off.
const std::vector<TranslationLanguage> &translationLanguages();

} // namespace pevrix
