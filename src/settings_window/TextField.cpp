/*
 * Styles a line edit and lets code refresh its text without disturbing someone who is typing in
 * it.
 */
#include "TextField.h"

#include "viewkit/Fonts.h"

#include <QSignalBlocker>

namespace pevrix {

TextField::TextField(const QString &placeholder, int width, QWidget *parent)
    : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    // Zero or a negative width leaves the width to the layout.
    if (width > 0) setFixedWidth(width);
    setFont(Fonts::ui(13));
    setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,20); color: white;"
                                 " border: 1px solid rgba(255,255,255,28); border-radius: 6px;"
                                 " padding: 3px 7px; min-height: 20px; }"));
}

void TextField::showText(const QString &text) {
    if (this->text() == text) return; // keeps the user's cursor and selection
    // Keeps textChanged from going out, so a refresh from code is not taken for an edit.
    const QSignalBlocker quiet(this);
    setText(text);
}

} // namespace pevrix
