/*
 * Wraps a combo box whose items each carry a tag, and lets code fill it and select by tag with
 * signals blocked, so that a listener doesn't take a refresh for a change.
 */
#include "Picker.h"

#include "viewkit/Fonts.h"

#include <QSignalBlocker>

namespace pevrix {

Picker::Picker(int width, QWidget *parent)
    : QComboBox(parent) {
    setFixedWidth(width);
    setFont(Fonts::ui(13));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setStyleSheet(QStringLiteral(
        "QComboBox { background: rgba(255,255,255,20); color: white; border: 1px solid rgba(255,255,255,28);"
        " border-radius: 6px; padding: 3px 8px; min-height: 20px; }"
        "QComboBox::drop-down { border: none; width: 18px; }"
        "QComboBox QAbstractItemView { background: rgb(52,52,52); color: white;"
        " selection-background-color: rgb(10,132,255); }"));
}

void Picker::setItems(const QList<std::pair<QString, QString>> &items, const QString &tag) {
    // select() blocks again below; each blocker restores the state it found, so signals stay off
    // until this one ends.
    const QSignalBlocker quiet(this);
    // Items equal in number, order, text and tag are left in place, and only the selection is set.
    bool same = count() == items.size();
    for (int i = 0; same && i < count(); ++i)
        same = itemText(i) == items[i].first && itemData(i).toString() == items[i].second;
    if (!same) {
        clear();
        for (const auto &[text, value] : items)
            addItem(text, value);
    }
    select(tag);
}

void Picker::select(const QString &tag) {
    const QSignalBlocker quiet(this);
    const int index = findData(tag);
    // findData() gives -1 for an unknown tag, which becomes the first item.
    setCurrentIndex(index >= 0 ? index : 0);
}

QStringList Picker::texts() const {
    QStringList out;
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

} // namespace pevrix
