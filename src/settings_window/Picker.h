#pragma once

#include <QComboBox>

namespace pevrix {

// A pop-up picker of (text, tag) items at a fixed width. The user's choices arrive through
// `activated`; select() only shows a value.
class Picker : public QComboBox {
    Q_OBJECT
public:
    explicit Picker(int width, QWidget *parent = nullptr);

    // Replaces the items; keeps the selection on `tag` (the first item when no item has it).
    void setItems(const QList<std::pair<QString, QString>> &items, const QString &tag);
    void select(const QString &tag);
    QString tag() const { return currentData().toString(); }
    QString tagAt(int index) const { return itemData(index).toString(); }
    QStringList texts() const;
};

} // namespace pevrix
