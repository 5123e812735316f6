#pragma once

#include <QStringList>
#include <QWidget>

namespace pevrix {

// A row of key caps, one per label in order (equal labels may repeat).
class Caps : public QWidget {
    Q_OBJECT
public:
    explicit Caps(const QStringList &caps, QWidget *parent = nullptr);

    // A cap around a label `labelWidth` wide: at least 26 × 26, padded 6 on each side when the
    // label has more than one user-perceived character.
    static QSizeF capSize(const QString &label, qreal labelWidth);
    // The caps' boxes, left to right, spaced 4.
    QList<QRectF> capRects() const;

    QSize sizeHint() const override;

    static constexpr qreal side = 26, spacing = 4, padding = 6, radius = 6;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QStringList m_caps;
};

} // namespace pevrix
