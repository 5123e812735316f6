#pragma once

#include <QWidget>

namespace pevrix {

// The dark background material behind a panel's tint. Blur is not available here: with a
// compositing window manager the base is translucent, without one it is an opaque fill.
class VisualEffect : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffect(QWidget *parent = nullptr);

    static QColor base(bool compositing);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
