#pragma once

#include "viewkit/PlainButton.h"

namespace pevrix {

// A toolbar symbol button in a 36 × 36 slot whose whole frame is clickable; `help` is its hover
// tip and accessibility hint.
class IconSlot : public PlainButton {
    Q_OBJECT
public:
    IconSlot(const QString &system, const QString &help, bool bright, qreal scale,
             std::function<void()> action, QWidget *parent = nullptr);

    // The symbol's size: 18 × 0.85 × scale.
    static qreal symbolSize(qreal scale) { return 15.3 * scale; }
    static constexpr int side = 36;

    QSize sizeHint() const override { return {side, side}; }

    QString symbol() const { return m_system; }
    void setSymbol(const QString &system);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_system;
    bool m_bright;
    qreal m_scale;
};

} // namespace pevrix
