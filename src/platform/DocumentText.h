#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace pevrix::DocumentText {

// Caps for outside documents. A file larger than kMaxFileBytes is refused before it is read; a
// zipped document is refused past kMaxZipEntries members or kMaxUnpackedBytes once unpacked; and
// no document gives more than kMaxTextUnits UTF-16 units of text (a few bytes of OpenDocument can
// ask for thousands of spaces): reading stops there and the document is refused.
inline constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
inline constexpr qint64 kMaxZipEntries = 10000;
inline constexpr qint64 kMaxUnpackedBytes = 64 * 1024 * 1024;
inline constexpr qsizetype kMaxTextUnits = 64 * 1024 * 1024;

struct Options {
    // How long antiword may take over one .doc file.
    std::chrono::milliseconds converterTimeout{10000};
};

struct Result {
    std::optional<QString> text;
    QString error; // when there is no text: why, in one sentence the user can read
};

// The plain text of a document, chosen by the file's extension (any case): PDF (in reading order);
// HTML and HTM; Word (docx) and OpenDocument (odt); RTF and .rtfd folders; Word 97 (doc) through
// antiword when it is installed; anything else as strict UTF-8. No text when the file cannot be
// read, is not a regular file, is locked, broken or past the caps above, or (for plain files) is
// not UTF-8. Blocking, and safe to call from any thread, several at once.
[[nodiscard]] Result read(const QString &path, const Options &options = {});

} // namespace pevrix::DocumentText
