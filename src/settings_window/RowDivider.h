#pragma once

#include <QWidget>

namespace pevrix {

// The 1-high line between two rows of a card, starting under the row titles.
class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(QWidget *parent = nullptr);

    static constexpr int indent = 64;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
