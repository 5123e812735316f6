/*
 * Paints a mock card over a grid background and moves, fades and scales it as the onboarding model
 * changes. Offset and hidden changes go through follow(), which animates m_pose from what is shown
 * to the new target; other model changes just repaint. Painting and hit testing both start from
 * cardRect(), the card at rest, and apply m_pose on top, so the two must use the same transform.
 * The eye is painted here, while a child button placed over it supplies keyboard access. Both
 * routes toggle the same model state.
 */
#include "OnboardingIllustration.h"

#include "onboarding/OnboardingModel.h"
#include "settings_window/Caps.h"
#include "viewkit/AppMark.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/Fonts.h"
#include "viewkit/Instant.h"
#include "viewkit/KeyboardButton.h"
#include "viewkit/Palette.h"
#include "viewkit/Symbols.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

namespace pevrix {

namespace {

// The shadow image reaches 60 beyond the card on each side, twice the radius, which leaves the
// blur room to fade out before the image ends.
constexpr qreal kSpacing = 10, kShadowRadius = 30, kShadowY = 10, kShadowMargin = 2 * kShadowRadius;
constexpr qreal kHiddenScale = 0.96;
constexpr qreal kTextWidth = OnboardingIllustration::cardWidth - 2 * OnboardingIllustration::padding;
constexpr qreal kSpeakerWidth = 36, kLineSpacing = 8;
constexpr int kWrap = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

const QString kAnswer = QStringLiteral("Here's what's on your screen, and the answer you need — instantly, "
                                       "right where you're working.");
const QString kNotes =
    QStringLiteral("• Team plan fits their 40 seats\n• Send the security review by Friday");
const QString kThem = QStringLiteral("Can you walk me through pricing?");
const QString kYou = QStringLiteral("Sure — let me pull that up.");

// The height of 10000 is just a bound too tall to matter, so the width alone decides the wrapping.
// Drawing must use the same kWrap flags and width, or the text won't fit the height measured here.
qreal wrappedHeight(const QFont &font, qreal width, const QString &text) {
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, width, 10000), kWrap, text).height();
}
qreal lineHeight(const QFont &font) {
    return QFontMetricsF(font).height();
}
// A row is as tall as the taller of its speaker label and its wrapped line. Both bodyHeight() and
// paintBody() step by this value, which keeps the card's height and the drawn rows in agreement.
qreal mockLineHeight(const QString &text) {
    return std::max(lineHeight(Fonts::ui(11, QFont::DemiBold)),
                    wrappedHeight(Fonts::ui(13), kTextWidth - kSpeakerWidth - kLineSpacing, text));
}

enum class Body { Input, Answer, Notes, Listen };
// The Ask step shows the input field until the demo is answered; steps not named here fall back to
// that field too.
Body bodyOf(const OnboardingModel &m) {
    using Step = OnboardingModel::Step;
    if (m.step() == Step::Ask && m.demoAnswered()) return Body::Answer;
    if (m.step() == Step::Notes) return Body::Notes;
    if (m.step() == Step::Listen) return Body::Listen;
    return Body::Input;
}

// Halfway through hiding a resting card, t = 0.5 gives opacity 0.5 and scale 0.98.
OnboardingIllustration::Pose lerp(const OnboardingIllustration::Pose &a,
                                  const OnboardingIllustration::Pose &b, qreal t) {
    return {a.offset + (b.offset - a.offset) * t, a.opacity + (b.opacity - a.opacity) * t,
            a.scale + (b.scale - a.scale) * t};
}

// A soft shadow without a graphics effect: the shape drawn small and scaled up smoothly.
QImage blurredShape(QSizeF card) {
    // A card of 360 × 200 makes a full image of 480 × 320 and a small one of 60 × 40. The painter
    // is scaled by the same eighth, so the shape is given in full-size coordinates.
    const QSize full(int(card.width() + 2 * kShadowMargin), int(card.height() + 2 * kShadowMargin));
    constexpr int shrink = 8;
    QImage small(full / shrink, QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::transparent);
    {
        QPainter p(&small);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(1.0 / shrink, 1.0 / shrink);
        p.fillPath(continuousRoundedRect(QRectF(QPointF(kShadowMargin, kShadowMargin), card), 14), Qt::black);
    }
    // Enlarging in two smooth steps, by four and then by two, softens the edge more than one jump
    // would; 60 × 40 goes through 240 × 160 to 480 × 320.
    return small.scaled(full / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The eye's focus and keys. The illustration draws the eye and takes its clicks (the card moves
// and scales under the pointer); this only follows it and draws the focus ring.
class EyeButton : public QAbstractButton {
public:
    explicit EyeButton(QWidget *parent)
        : QAbstractButton(parent) {
        // Mouse presses pass through to the illustration, whose mousePressEvent() tests the round
        // shape, so one click can't toggle twice.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QStringLiteral("Hide from taskbar"));
        new KeyboardPress(this);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        paintFocusRing(p, *this, ring, Palette::white(0.85));
    }
};

} // namespace

OnboardingIllustration::OnboardingIllustration(OnboardingModel &m, const QStringList &askCaps,
                                               QWidget *parent)
    : QWidget(parent)
    , m_model(m)
    , m_caps(std::make_unique<Caps>(askCaps))
    , m_animation(new QVariantAnimation(this))
    , m_eye(new EyeButton(this)) {
    // This is the route for keyboard and accessibility presses; the mouse route calls the same
    // toggle directly.
    connect(m_eye, &QAbstractButton::clicked, this, [this] { m_model.toggleUndetectable(); });
    // The caps are a widget used as a stamp: paintBody() renders them into the card. No layout
    // sizes them, so they get their size hint here, which paintBody() later reads to place them.
    QPalette capsPalette = m_caps->palette();
    capsPalette.setColor(QPalette::WindowText, Qt::white);
    m_caps->setPalette(capsPalette);
    m_caps->resize(m_caps->sizeHint());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_pose = lerp(m_from, m_to, v.toReal());
        placeEye();
        update();
    });
    // All three poses start at the model's present state, so the first paint shows the card in
    // place without a motion.
    m_pose = m_from = m_to = target();
    connect(&m, &OnboardingModel::demoOffsetChanged, this, &OnboardingIllustration::follow);
    connect(&m, &OnboardingModel::demoHiddenChanged, this, &OnboardingIllustration::follow);
    connect(&m, &OnboardingModel::changed, this, [this] {
        placeEye(); // the card's height follows the page
        update();
    });
    setMouseTracking(false);
    placeEye();
}

// Must run after each change of the pose, the widget's size or the card's height, since
// eyeCircle() depends on all three. Hiding the button along with the faded card also takes it out
// of the tab order.
void OnboardingIllustration::placeEye() {
    const QRectF eye = eyeCircle();
    m_eye->setHidden(eye.isEmpty());
    if (!eye.isEmpty()) m_eye->setGeometry(eye.toAlignedRect());
}

void OnboardingIllustration::resizeEvent(QResizeEvent *) {
    placeEye();
}

// Defined here because deleting m_caps through its unique_ptr needs the complete Caps type.
OnboardingIllustration::~OnboardingIllustration() = default;

OnboardingIllustration::Pose OnboardingIllustration::target() const {
    return {m_model.demoOffset(), m_model.demoHidden() ? 0.0 : 1.0,
            m_model.demoHidden() ? kHiddenScale : 1.0};
}

// A change arriving mid-flight starts from where the card is shown, never from where it was
// headed, so a second press continues the motion instead of jumping.
void OnboardingIllustration::follow() {
    const Pose to = target();
    // A repeated signal with the same target leaves a running motion alone; restarting would begin
    // the easing again from the current pose and delay the arrival. With the animation stopped,
    // there is nothing to do once the card is at the target.
    if (to == m_to && (m_animation->state() != QAbstractAnimation::Stopped || m_pose == to)) return;
    m_animation->stop();
    m_from = m_pose;
    m_to = to;
    // With no animation running, valueChanged won't do the work, so the same three steps are done
    // here: set the pose, move the eye button, repaint.
    if (Instant::enabled()) {
        m_pose = to;
        placeEye();
        update();
        return;
    }
    // A reset eases in and out, while a press sets off at full speed and slows down, so the card
    // answers a key at once.
    const bool reset = m_model.demoMotion() == OnboardingModel::Motion::Reset;
    m_animation->setDuration(reset ? resetMs : pressMs);
    m_animation->setEasingCurve(reset ? QEasingCurve::InOutQuad : QEasingCurve::OutCubic);
    m_animation->start();
}

// Mirrors the fonts, widths and gaps of paintBody() case by case. A change to one needs the same
// change in the other, or the text overruns the card or leaves a gap at its foot.
qreal OnboardingIllustration::bodyHeight() const {
    switch (bodyOf(m_model)) {
    case Body::Answer:
        return lineHeight(Fonts::ui(10, QFont::DemiBold)) + kSpacing +
               wrappedHeight(Fonts::ui(13), kTextWidth, kAnswer);
    case Body::Notes:
        return lineHeight(Fonts::ui(15, QFont::DemiBold)) + kSpacing +
               lineHeight(Fonts::ui(10, QFont::DemiBold)) + kSpacing +
               wrappedHeight(Fonts::ui(12), kTextWidth, kNotes);
    case Body::Listen:
        return mockLineHeight(kThem) + kSpacing + mockLineHeight(kYou);
    case Body::Input:
        break;
    }
    return 44;
}

// The card at rest, without m_pose. It is centred by its full height, so a body 20 taller moves
// the title bar, and the eye with it, up by 10.
QRectF OnboardingIllustration::cardRect() const {
    const qreal h = titleBarHeight + 2 * padding + bodyHeight();
    return QRectF((width() - cardWidth) / 2.0, (height() - h) / 2.0, cardWidth, h);
}

QRectF OnboardingIllustration::eyeAtRest() const {
    const QRectF card = cardRect();
    // The waveform's 13-wide glyph sits at the trailing padding; the eye's 26 × 26 frame 10 before it.
    const qreal right = card.right() - padding - 13 - kSpacing;
    return QRectF(right - 26, card.top() + (titleBarHeight - 26) / 2.0, 26, 26);
}

QRectF OnboardingIllustration::eyeCircle() const {
    // Below half opacity the eye counts as gone for clicks, the tooltip and the keyboard alike,
    // though the fading card is still painted.
    if (m_pose.opacity < 0.5) return {};
    const QPointF centre = cardRect().center();
    const QRectF eye = eyeAtRest();
    // Repeats paintEvent()'s transform: scale about the card's centre, then shift. An eye 100
    // right of the centre, at scale 0.96 and offset 20, lands 116 right of it, and its side
    // shrinks from 26 to 24.96.
    const QPointF c = centre + m_pose.offset + (eye.center() - centre) * m_pose.scale;
    const qreal side = eye.width() * m_pose.scale;
    return QRectF(c.x() - side / 2, c.y() - side / 2, side, side);
}

bool OnboardingIllustration::eyeInvites() const {
    return m_model.step() == OnboardingModel::Step::Undetectable && !m_model.demoUndetectable();
}

// The grid is redrawn just when the widget's size changes, so animation frames reuse the pixmap.
const QPixmap &OnboardingIllustration::gridFor(QSize size) {
    if (m_grid.size() != size) {
        m_grid = QPixmap(size);
        m_grid.fill(Qt::transparent);
        QPainter p(&m_grid);
        QPainterPath path;
        for (int x = 0; x < size.width(); x += grid) {
            path.moveTo(x, 0);
            path.lineTo(x, size.height());
        }
        for (int y = 0; y < size.height(); y += grid) {
            path.moveTo(0, y);
            path.lineTo(size.width(), y);
        }
        p.strokePath(path, QPen(Palette::white(0.05), 1));
    }
    return m_grid;
}

const QImage &OnboardingIllustration::shadowFor(QSizeF card) {
    // Keyed by the card's size at rest, which changes with the page's body. The motion scales the
    // painter instead, so the costly blur isn't repeated for each frame.
    if (m_shadow.isNull() || m_shadowSize != card) {
        m_shadow = blurredShape(card);
        m_shadowSize = card;
    }
    return m_shadow;
}

void OnboardingIllustration::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, Palette::srgb(0.13, 0.17, 0.27));
    gradient.setColorAt(1, Palette::srgb(0.07, 0.08, 0.12));
    painter.fillRect(rect(), gradient);
    painter.drawPixmap(0, 0, gridFor(size()));
    if (m_pose.opacity <= 0) return;

    const QRectF card = cardRect();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_pose.opacity);
    // Painter transforms apply last call first: the card's centre goes to the origin, is scaled
    // there, then moves to its shifted place. Without the last translate the card would scale
    // about the widget's corner.
    painter.translate(card.center() + m_pose.offset);
    painter.scale(m_pose.scale, m_pose.scale);
    painter.translate(-card.center());
    painter.save();
    // setOpacity() replaces the current value rather than multiplying it, so the pose's opacity
    // has to be included for the shadow to fade with the card.
    painter.setOpacity(m_pose.opacity * 0.4);
    // The image carries its own margin of 60, so it starts 60 left of the card and 50 above it,
    // which drops the shadow by 10.
    painter.drawImage(card.topLeft() + QPointF(-kShadowMargin, kShadowY - kShadowMargin),
                      shadowFor(card.size()));
    painter.restore();
    paintCard(painter, card);
}

void OnboardingIllustration::paintCard(QPainter &painter, const QRectF &card) {
    const QPainterPath shape = continuousRoundedRect(card, 14);
    painter.fillPath(shape, Palette::srgb(9 / 255.0, 14 / 255.0, 15 / 255.0, 0.8));
    painter.save();
    // The clip cuts the square title bar to the card's rounded corners.
    painter.setClipPath(shape);
    const QRectF bar(card.left(), card.top(), card.width(), titleBarHeight);
    painter.fillRect(bar, Palette::black(0.15));
    {
        painter.save();
        painter.translate(bar.left() + padding, bar.center().y() - 8);
        AppMark::paint(painter, QSizeF(16, 16), Qt::white);
        painter.restore();
    }
    const QRectF eye = eyeAtRest();
    if (eyeInvites()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::srgb(0.04, 0.52, 1.0, 0.45));
        painter.drawEllipse(eye);
    }
    Symbols::draw(painter, eye,
                  m_model.demoUndetectable() ? QStringLiteral("eye.slash") : QStringLiteral("eye"), 13,
                  Qt::white);
    // Starts one gap after the eye and ends exactly at the trailing padding, because eyeAtRest()
    // reserved these 13 plus the gap.
    const QRectF wave(eye.right() + kSpacing, bar.center().y() - 6.5, 13, 13);
    Symbols::draw(painter, wave, QStringLiteral("waveform"), 13,
                  m_model.demoListening() ? Palette::srgb(1, 0.4, 0.4) : Palette::white(0.7));
    paintBody(painter, QRectF(card.left() + padding, bar.bottom() + padding, kTextWidth, bodyHeight()));
    painter.restore();
    // Drawn after the clip is lifted. The path is inset by half the pen's width, so the one-wide
    // line lies inside the card's edge, and the corner radius shrinks by the same half.
    painter.strokePath(continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 13.5),
                       QPen(Palette::white(0.1), 1));
}

void OnboardingIllustration::paintBody(QPainter &painter, const QRectF &body) {
    // Returns the height drawn and leaves y as it was; callers add that height and the gap
    // themselves.
    auto text = [&](qreal &y, const QFont &font, const QColor &colour, const QString &t, qreal x = 0,
                    qreal w = kTextWidth) {
        painter.setFont(font);
        painter.setPen(colour);
        const qreal h = wrappedHeight(font, w, t);
        painter.drawText(QRectF(body.left() + x, y, w, h), kWrap, t);
        return h;
    };
    qreal y = body.top();
    switch (bodyOf(m_model)) {
    case Body::Answer:
        y +=
            text(y, Fonts::ui(10, QFont::DemiBold), Palette::white(0.4), QStringLiteral("Answer")) + kSpacing;
        text(y, Fonts::ui(13), Palette::white(0.85), kAnswer);
        return;
    case Body::Notes:
        y += text(y, Fonts::ui(15, QFont::DemiBold), Qt::white, QStringLiteral("Pricing call")) + kSpacing;
        y += text(y, Fonts::ui(10, QFont::DemiBold), Palette::white(0.4), QStringLiteral("SUMMARY")) +
             kSpacing;
        text(y, Fonts::ui(12), Palette::white(0.8), kNotes);
        return;
    case Body::Listen:
        for (const auto &[speaker, line] :
             {std::pair{QStringLiteral("Them"), kThem}, std::pair{QStringLiteral("You"), kYou}}) {
            const qreal top = y;
            text(y, Fonts::ui(11, QFont::DemiBold), Palette::white(0.45), speaker, 0, kSpeakerWidth);
            text(y, Fonts::ui(13), Palette::white(0.85), line, kSpeakerWidth + kLineSpacing,
                 kTextWidth - kSpeakerWidth - kLineSpacing);
            // The label and the line share one top, so the row advances once, by the taller of the
            // two.
            y = top + mockLineHeight(line) + kSpacing;
        }
        return;
    case Body::Input:
        break;
    }
    painter.fillPath(continuousRoundedRect(body, 12), Palette::white(0.14));
    painter.setFont(Fonts::ui(13));
    painter.setPen(Palette::white(0.5));
    painter.drawText(body.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromUtf8("Ask about your screen or conversation…"));
    const QSizeF caps = m_caps->size();
    painter.save();
    // Scaling about the caps' centre keeps them vertically centred in the field. The place is
    // worked out from the unscaled width, so caps 40 wide shrink to 34 and end 15 from the field's
    // edge, not 12.
    const QPointF capsCentre(body.right() - 12 - caps.width() / 2, body.center().y());
    painter.translate(capsCentre);
    painter.scale(0.85, 0.85);
    painter.translate(-caps.width() / 2, -caps.height() / 2);
    // DrawChildren without DrawWindowBackground leaves the field's own fill visible behind the
    // caps.
    m_caps->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

void OnboardingIllustration::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        const QRectF eye = eyeCircle();
        const QPointF d = event->position() - eye.center();
        // Compares squared distances to spare a root: for an eye 26 wide the limit is 169, a
        // radius of 13. The empty check comes first because a faded eye has no valid centre.
        if (!eye.isEmpty() && d.x() * d.x() + d.y() * d.y() <= eye.width() * eye.width() / 4) {
            m_model.toggleUndetectable();
            event->accept();
            return;
        }
    }
    event->ignore(); // the window's drag area below takes it
}

bool OnboardingIllustration::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QRectF eye = eyeCircle();
        // Passing the eye's rectangle makes Qt drop the tip once the pointer leaves it. The tip
        // accepts the whole square, corners included, while a click needs the circle.
        if (!eye.isEmpty() && eye.contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Hide from taskbar"), this, eye.toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace pevrix
