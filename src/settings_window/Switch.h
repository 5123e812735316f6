#pragma once

#include <QAbstractButton>

namespace pevrix {

// The settings window's on/off switch: a capsule track, blue when on, with a round knob. It
// reports the user's flips through `clicked(bool)`; setChecked() only shows a value.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {width, height}; }

    static constexpr int width = 38, height = 22;
    static QColor onColour();

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
