/*
 * Stores a selection as two plain positions and builds a QTextCursor only when one is needed, so
 * the caller passes its document into each call.
 */
#include "TextSelection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTextDocument>

namespace pevrix {

QTextCursor TextSelection::cursor(QTextDocument *doc) const {
    QTextCursor c(doc);
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    return c;
}

void TextSelection::selectWord(QTextDocument *doc, int at) {
    QTextCursor c(doc);
    c.setPosition(at);
    c.select(QTextCursor::WordUnderCursor);
    anchor = c.anchor();
    position = c.position();
}

bool TextSelection::handleKey(QKeyEvent *event, const QTextDocument &doc,
                              const std::function<QString()> &text) {
    if (event->matches(QKeySequence::Copy)) {
        if (const QString copied = isEmpty() ? QString() : text(); !copied.isEmpty())
            QGuiApplication::clipboard()->setText(copied);
        // Copy is consumed even with nothing selected, and the clipboard then keeps its contents.
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        anchor = 0;
        // The count includes the final paragraph separator, so an empty document gives 1 - 1 = 0.
        position = doc.characterCount() - 1;
        return true;
    }
    return false;
}

} // namespace pevrix
