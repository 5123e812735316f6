#pragma once

#include <QString>

namespace pevrix::Graphemes {

// Text lengths and cuts count user-perceived characters (grapheme clusters).
qsizetype count(const QString &text);
// The first `n` user-perceived characters of `text` (all of it when shorter).
QString prefix(const QString &text, qsizetype n);
// The last `n` user-perceived characters of `text` (all of it when shorter).
QString suffix(const QString &text, qsizetype n);

} // namespace pevrix::Graphemes
