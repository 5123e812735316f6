#pragma once

#include <QWidget>

namespace pevrix {

// A section caption: upper-case, widely tracked, in Palette::label().
class SectionLabel : public QWidget {
    Q_OBJECT
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;

    static QFont font();
    static constexpr qreal tracking = 2.4192;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

} // namespace pevrix
