#pragma once

#include <QColor>
#include <QWidget>

namespace pevrix {

// A settings page's symbol in white on a rounded tile shaded from the page's colour.
class PageIcon : public QWidget {
    Q_OBJECT
public:
    PageIcon(const QString &icon, const QColor &colour, qreal size, QWidget *parent = nullptr);

    static qreal symbolSize(qreal size) { return 0.55 * size; }
    static qreal cornerRadius(qreal size) { return 0.26 * size; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_icon;
    QColor m_colour;
    qreal m_size;
};

} // namespace pevrix
