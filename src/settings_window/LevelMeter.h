#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace pevrix {

// The microphone test's level: 24 segments, lit left to right, the last four orange.
class LevelMeter : public QWidget {
    Q_OBJECT
public:
    explicit LevelMeter(QWidget *parent = nullptr);
    void setLevel(double level);
    double level() const { return m_level; }
    // The level drawn now: it follows `level` linearly over 0.08 s while the meter is on screen.
    double shownLevel() const { return m_shown; }

    static constexpr int segments = 24;
    // Segment i is lit when the level is above i / 24.
    static int litSegments(double level);
    static QColor segmentColour(int index, double level);
    // "Hearing you" above 0.15, else "Say something…".
    static QString statusText(double level);

    QSize sizeHint() const override { return {240, 14}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_level = 0, m_shown = 0;
    QVariantAnimation *m_animation;
};

} // namespace pevrix
