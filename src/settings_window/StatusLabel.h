#pragma once

#include <QWidget>

namespace pevrix {

// A green check mark and a word ("Allowed", "Connected"), 13 high.
class StatusLabel : public QWidget {
    Q_OBJECT
public:
    explicit StatusLabel(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

    static QColor green();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

} // namespace pevrix
