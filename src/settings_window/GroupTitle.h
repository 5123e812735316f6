#pragma once

#include <QLabel>

namespace pevrix {

// The caption above a card.
class GroupTitle : public QLabel {
    Q_OBJECT
public:
    explicit GroupTitle(const QString &text, QWidget *parent = nullptr);
};

} // namespace pevrix
