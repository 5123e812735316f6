#pragma once

#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAbstractButton;
class QVariantAnimation;

namespace pevrix {

class Caps;
class OnboardingModel;

// The setup window's right column: a dark blue gradient with a faint grid and a mock of the
// overlay that plays the user's hot keys. Everything it shows comes from the model; its own
// animation only eases the card from where it is shown to where the model puts it.
class OnboardingIllustration : public QWidget {
    Q_OBJECT
public:
    // `askCaps`: the ask shortcut's caps, shown in the mock's input bar.
    OnboardingIllustration(OnboardingModel &m, const QStringList &askCaps, QWidget *parent = nullptr);
    ~OnboardingIllustration() override;

    // How the card shows now: offset from rest (x right, y down), opacity and scale.
    struct Pose {
        QPointF offset;
        qreal opacity = 1, scale = 1;
        bool operator==(const Pose &) const = default;
    };
    Pose pose() const { return m_pose; }
    // The card at rest, in this widget's coordinates.
    QRectF cardRect() const;
    // The eye button's circle as shown now (empty while the card is hidden): its hit area.
    QRectF eyeCircle() const;
    // The eye sits on the blue circle that invites the page's click.
    bool eyeInvites() const;
    // The eye's keyboard side: a focusable button over the circle (clicks land on this widget).
    QAbstractButton *eyeButton() const { return m_eye; }
    // Tests drive its time by hand.
    QVariantAnimation *animation() const { return m_animation; }

    static constexpr int cardWidth = 400, titleBarHeight = 38, padding = 14, grid = 28;
    static constexpr int pressMs = 300, resetMs = 250;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void follow();
    void placeEye();
    Pose target() const;
    qreal bodyHeight() const;
    void paintCard(QPainter &painter, const QRectF &card);
    void paintBody(QPainter &painter, const QRectF &body);
    QRectF eyeAtRest() const;
    const QPixmap &gridFor(QSize size);
    const QImage &shadowFor(QSizeF card);

    OnboardingModel &m_model;
    std::unique_ptr<Caps> m_caps;
    QVariantAnimation *m_animation;
    QAbstractButton *m_eye;
    Pose m_pose, m_from, m_to;
    QPixmap m_grid;
    QImage m_shadow;
    QSizeF m_shadowSize;
};

} // namespace pevrix
