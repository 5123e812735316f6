#include "OverlayPanel.h"

#include "platform/WindowTraits.h"
#include "shell/ShellRules.h"

#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

namespace pevrix {

namespace {
constexpr qreal kRadius = 16;
}

OverlayPanel::OverlayPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pevrix"));
    m_composited = WindowTraits::compositorActive();
    // With a compositor the view draws its rounded background on a clear window; without one the
    // window is opaque and cut to the rounded shape.
    if (m_composited) setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The content's minimum is not the panel's: a report that shrinks the panel would otherwise be
    // held at the minimum of the content it had before, when the report arrives first.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    resize(ShellRules::kPanelWidth, ShellRules::kPanelStartHeight);
    setFixedWidth(ShellRules::kPanelWidth);
    WindowTraits::setAlwaysOnTop(this, true);
    placeAtStart();
    // A monitor unplugged or rearranged may leave the panel where the user can't get at it.
    const auto check = [this] {
        QMetaObject::invokeMethod(
            this, [this] { keepReachable(); }, Qt::QueuedConnection);
    };
    const auto watch = [this, check](QScreen *screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, check);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, watch);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, check);
}

void OverlayPanel::setContent(QWidget *content) {
    if (m_content) m_content->deleteLater();
    m_content = content;
    if (content) layout()->addWidget(content);
}

std::optional<QRect> OverlayPanel::availableArea() const {
    QScreen *screen = this->screen();
    if (!screen || !screen->geometry().intersects(geometry())) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

void OverlayPanel::placeAtStart() {
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) return;
    move(ShellRules::placement(primary->availableGeometry()));
}

bool OverlayPanel::reachable(const QRect &frame, const QList<QRect> &areas) {
    const QRect topBar(frame.topLeft(), QSize(frame.width(), std::min(kTopBarHeight, frame.height())));
    for (const QRect &area : areas) {
        const QRect seen = topBar & area;
        if (seen.width() >= kReachableWidth && seen.height() == topBar.height()) return true;
    }
    return false;
}

void OverlayPanel::keepReachable() {
    WindowTraits::syncPosition(this);
    QList<QRect> areas;
    for (QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    if (!reachable(geometry(), areas)) placeAtStart();
}

void OverlayPanel::reportHeight(qreal height) {
    QPointer<OverlayPanel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, height] {
            if (self) self->fit(height);
        },
        Qt::QueuedConnection);
}

void OverlayPanel::fit(qreal height) {
    WindowTraits::syncPosition(this);
    const auto result = ShellRules::fit(geometry(), height, availableArea(), m_maxBody, m_historyBody);
    if (result.maxBody || result.historyBody) {
        if (result.maxBody) m_maxBody = *result.maxBody;
        if (result.historyBody) m_historyBody = *result.historyBody;
        if (onLimits) onLimits(m_maxBody, m_historyBody);
    }
    if (result.frame) setGeometry(*result.frame);
}

void OverlayPanel::showWithoutActivating() {
    WindowTraits::setAlwaysOnTop(this, true);
    show();
    raise();
}

void OverlayPanel::moveBy(QPoint delta) {
    WindowTraits::syncPosition(this);
    move(ShellRules::moved(geometry(), delta, availableArea()));
}

void OverlayPanel::scrollBy(int delta) {
    QAbstractScrollArea *area = ShellRules::findScrollArea(this);
    if (!area) return;
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(ShellRules::scrolled(bar->value(), delta, bar->maximum()));
}

void OverlayPanel::setOpacity(double opacity) {
    setWindowOpacity(m_composited ? opacity : 1.0);
}

void OverlayPanel::mousePressEvent(QMouseEvent *event) {
    // Presses on the background reach the panel itself: they move it.
    if (event->button() == Qt::LeftButton && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlayPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyShape();
}

void OverlayPanel::applyShape() {
    if (m_composited) return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OverlayPanel::paintEvent(QPaintEvent *) {
    // The hosted view draws the panel's look; this is the fill under a placeholder.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1C, 0x1C, 0x1E, m_composited ? 235 : 255));
    p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

} // namespace pevrix
