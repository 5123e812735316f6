#pragma once

#include <QWidget>

class QVBoxLayout;

namespace pevrix {

// A rounded container for rows; it neither pads nor clips them.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);

    // Appends `row` below the others.
    void add(QWidget *row);

    static constexpr qreal radius = 18;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_layout;
};

} // namespace pevrix
