#pragma once

#include <QWidget>

namespace pevrix {

// The header card that opens a page: its icon, title and a centred subtitle.
class HeroCard : public QWidget {
    Q_OBJECT
public:
    HeroCard(const QString &icon, const QColor &colour, const QString &title, const QString &subtitle,
             QWidget *parent = nullptr);

    static constexpr int subtitleWidth = 520;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace pevrix
