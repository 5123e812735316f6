#pragma once

#include <QString>
#include <optional>

namespace pevrix::DocumentText {

// The plain text of a document, chosen by the file's extension (any case): PDF; HTML and HTM;
// Word (docx) and OpenDocument (odt); RTF and .rtfd folders; Word 97 (doc) through antiword when
// it is installed; anything else as strict UTF-8. Nothing when the file cannot be read, is
// locked, broken or too large once unpacked, or (for plain files) is not UTF-8.
std::optional<QString> read(const QString &path);

// Caps for zipped documents: a file beyond them is treated as unreadable.
inline constexpr qint64 kMaxZipEntries = 10000;
inline constexpr qint64 kMaxUnpackedBytes = 64 * 1024 * 1024;
// How long antiword may take over one file.
inline constexpr int kConverterTimeoutMs = 10000;

} // namespace pevrix::DocumentText
