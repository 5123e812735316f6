#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace pevrix::RtfText {

// The plain text of an RTF document: paragraphs and line breaks as line feeds, tabs, \uN and
// hexadecimal escapes (in the document's code page); font, colour and style tables, pictures,
// objects, field instructions and other destinations are skipped. Nothing when the bytes are not
// RTF.
[[nodiscard]] std::optional<QString> toPlainText(const QByteArray &rtf);

} // namespace pevrix::RtfText
