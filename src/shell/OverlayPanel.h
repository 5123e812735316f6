#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace pevrix {

// The overlay's window: frameless, above other windows and on every desktop, shown without taking
// focus (a click gives it focus). It hosts the overlay's view and sizes itself to the height the
// view reports, keeping its top edge, within the visible area of its screen.
class OverlayPanel : public QWidget {
    Q_OBJECT
public:
    explicit OverlayPanel(QWidget *parent = nullptr);

    // The hosted view fills the panel; the panel never sizes from it except through fit().
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // The view's height report, applied on a later turn of the event loop.
    void reportHeight(qreal height);
    void fit(qreal height);

    // The body limits fit() last published; onLimits is told each change.
    qreal maxBody() const { return m_maxBody; }
    qreal historyBody() const { return m_historyBody; }
    std::function<void(qreal maxBody, qreal historyBody)> onLimits;

    void showWithoutActivating();
    void moveBy(QPoint delta);
    void scrollBy(int delta);
    void setOpacity(double opacity);
    // Back at its starting place (centred, 40 px below the top of the visible area).
    void placeAtStart();

    // The visible area of the panel's screen, else of the primary screen.
    std::optional<QRect> availableArea() const;

    // Whether the user can still reach a panel at `frame`: on one of the visible `areas`, its top
    // bar is whole and at least the move rule's 80 px of its width show. Otherwise it goes back to
    // its starting place.
    static bool reachable(const QRect &frame, const QList<QRect> &areas);
    static constexpr int kTopBarHeight = 50, kReachableWidth = 80;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void keepReachable();
    void applyShape();

    QPointer<QWidget> m_content;
    qreal m_maxBody = 380, m_historyBody = 480;
    bool m_composited = false;
};

} // namespace pevrix
