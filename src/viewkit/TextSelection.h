#pragma once

#include <QString>
#include <QTextCursor>
#include <algorithm>
#include <functional>

class QKeyEvent;
class QTextDocument;

namespace pevrix {

// The selection of a read-only view drawing a QTextDocument itself: document positions, from
// where the press started to where the pointer is.
struct TextSelection {
    int anchor = 0;
    int position = 0;

    bool isEmpty() const { return anchor == position; }
    int from() const { return std::min(anchor, position); }
    int to() const { return std::max(anchor, position); }
    void collapse() { anchor = position; }
    // From anchor to position.
    QTextCursor cursor(QTextDocument *doc) const;
    // A double click: the word at `at`.
    void selectWord(QTextDocument *doc, int at);
    // Copy puts `text()` on the clipboard when there is a selection; Select All takes the whole
    // document. False for any other key.
    bool handleKey(QKeyEvent *event, const QTextDocument &doc, const std::function<QString()> &text);
};

} // namespace pevrix
