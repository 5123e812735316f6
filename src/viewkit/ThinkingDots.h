#pragma once

#include <QDateTime>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace pevrix {

// The pending-answer indicator: three dots, one lit, moving on every 0.35 s of the clock, so all
// instances show the same dot at the same moment.
class ThinkingDots : public QWidget {
    Q_OBJECT
public:
    explicit ThinkingDots(QWidget *parent = nullptr);

    // The lit dot (0, 1 or 2) at `now`: whole 0.35 s periods since 1 January 2001 UTC, modulo 3.
    static int phase(const QDateTime &now);
    int phase() const { return phase(clock()); }

    // The time source; tests set a fixed time.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    static constexpr qreal dot = 5, gap = 4, rowHeight = 14;
    static constexpr int tickMs = 350;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    QTimer m_tick;
};

} // namespace pevrix
