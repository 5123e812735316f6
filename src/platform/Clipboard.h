#pragma once

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace pevrix::Clipboard {

// Puts plain text on the clipboard, cleared first so no other format of an earlier copy stays
// beside it.
inline void putText(const QString &text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace pevrix::Clipboard
