#pragma once

#include "viewkit/IconText.h"

#include <QWidget>

namespace pevrix {

// A capsule with a symbol and a short text, never truncated or stretched.
class Chip : public QWidget {
    Q_OBJECT
public:
    Chip(const QString &icon, const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    static constexpr qreal height = 28.8;
    static constexpr qreal padding = 10.8;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    IconText m_content;
};

} // namespace pevrix
