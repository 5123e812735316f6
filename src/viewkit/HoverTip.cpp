/*
 * Shows tooltips in one reusable panel per HoverTip. hoverTip puts an event filter on a control;
 * entering the control calls schedule, which arms the state and starts the timer. When the timer
 * fires, showIfDue asks the state for the text and show places the panel. Leaving, pressing or
 * hiding the control calls hide, which works only for the control that owns the tip at that
 * moment. A control gets its tip either directly or, at each entry, from the nearest widget marked
 * by serve.
 */
#include "HoverTip.h"

#include "ContinuousCorners.h"
#include "Fonts.h"
#include "Palette.h"
#include "platform/PreferencesStore.h"
#include "platform/WindowTraits.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace pevrix {

void HoverTipState::schedule(const QObject *owner, const QString &text, qint64 nowMs) {
    m_phase = Armed;
    m_owner = owner;
    m_text = text;
    m_dueAt = nowMs + delayMs;
}

bool HoverTipState::hide(const QObject *owner) {
    // The null test matters when idle: without it, hide(nullptr) would match the empty owner and
    // report a tip taken down.
    if (!m_owner || m_owner != owner) return false;
    m_phase = Idle;
    m_owner = nullptr;
    m_text.clear();
    return true;
}

std::optional<QString> HoverTipState::due(qint64 nowMs) {
    // An empty text stays armed instead of showing, until its owner hides it or another tip is
    // scheduled.
    if (m_phase != Armed || !m_owner || nowMs < m_dueAt || m_text.isEmpty()) return std::nullopt;
    m_phase = Showing;
    return m_text;
}

QPointF tipPosition(const QPointF &pointer, const QSizeF &size, const std::optional<QRectF> &visibleFrame) {
    constexpr qreal offset = 18, margin = 4;
    qreal x = pointer.x() - size.width() / 2;
    qreal y = pointer.y() + offset;
    if (visibleFrame) {
        const QRectF &v = *visibleFrame;
        x = std::max(x, v.left() + margin);
        // The right limit comes last, so it wins when the tip is too wide for both. In a frame
        // from 0 to 1000, a tip 200 wide at pointer x 950 moves from 850 to 796.
        x = std::min(x, v.left() + v.width() - size.width() - margin);
        // In a frame from 0 to 800, a tip 30 high at pointer y 760 would end at 808, past 796, so
        // its top goes to 760 - 18 - 30 = 712.
        if (y + size.height() > v.top() + v.height() - margin) y = pointer.y() - offset - size.height();
    }
    return {x, y};
}

QSizeF tipSize(const QSizeF &label) {
    return {std::ceil(label.width()) + 18, std::ceil(label.height()) + 10};
}

namespace {

QFont tipFont() {
    return Fonts::ui(12, QFont::Medium);
}

// The floating label: dark, rounded, click-through, never activating.
class TipPanel : public QWidget {
public:
    TipPanel()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QString text;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1-wide outline on pixel rows, so it is neither blurred
        // nor cut at the panel's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath path = continuousRoundedRect(box, 6);
        painter.fillPath(path, QColor::fromRgbF(0.08f, 0.08f, 0.08f, 0.96f));
        painter.setPen(QPen(Palette::white(0.14), 1));
        painter.drawPath(path);
        painter.setFont(tipFont());
        painter.setPen(Qt::white);
        // The insets 9 and 5 are half of the 18 and 10 that tipSize adds, so the two must change
        // together.
        painter.drawText(QRectF(9, 5, width() - 18, height() - 10), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
};

// Marks the widget a tip serves; a child, so it goes with the widget.
class TipSource : public QObject {
public:
    TipSource(QWidget *window, HoverTip &tip)
        : QObject(window)
        , tip(&tip) {
        setObjectName(name());
    }
    // The class has no Q_OBJECT, so findChild cannot tell it from other QObjects by type. The name
    // alone makes the cast valid and must stay unique among a widget's children; the same holds
    // for HoverTipFilter.
    static QString name() { return QStringLiteral("pevrix-hover-tip-source"); }
    QPointer<HoverTip> tip;
};

// Starts at the control itself and climbs through its parents. The nearest source decides, even if
// its tip is gone and the result is null.
HoverTip *servingTip(const QWidget *control) {
    for (const QWidget *w = control; w; w = w->parentWidget())
        if (auto *source = w->findChild<TipSource *>(TipSource::name(), Qt::FindDirectChildrenOnly))
            return source->tip;
    return nullptr;
}

class HoverTipFilter : public QObject {
public:
    HoverTipFilter(QWidget *control, const QString &text, HoverTip *tip)
        : QObject(control)
        , text(text) {
        setObjectName(name());
        control->installEventFilter(this);
        if (tip) setTip(*tip);
    }

    static QString name() { return QStringLiteral("pevrix-hover-tip"); }
    QString text;
    bool fixed = false; // the tip was given, not found around the control

    void setTip(HoverTip &tip) {
        if (m_tip == &tip) return;
        disconnect(m_destroyed);
        m_tip = &tip;
        // By the time destroyed is emitted the control is partly torn down, so its address is
        // captured now and hide only compares it. With the tip as context, the connection ends if
        // the tip goes first.
        m_destroyed = connect(parent(), &QObject::destroyed, &tip,
                              [target = &tip, owner = parent()] { target->hide(owner); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Looking this up at each entry lets a control be built before it is placed in a served
        // window, or be moved later. If nothing is found, the previous tip stays in use.
        if (event->type() == QEvent::Enter && !fixed)
            if (HoverTip *tip = servingTip(static_cast<QWidget *>(parent()))) setTip(*tip);
        if (!m_tip) return false;
        switch (event->type()) {
        case QEvent::Enter:
            m_tip->schedule(watched, text);
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Hide:
            m_tip->hide(watched);
            break;
        default:
            break;
        }
        // The event is never consumed, so the control still handles its own clicks.
        return false;
    }

private:
    QPointer<HoverTip> m_tip;
    QMetaObject::Connection m_destroyed;
};

} // namespace

HoverTip::HoverTip(PreferencesStore &prefs)
    : m_settings(prefs) {
    static QElapsedTimer monotonic;
    if (!monotonic.isValid()) monotonic.start();
    clock = [] { return monotonic.elapsed(); };
    pointer = [] { return QPointF(QCursor::pos()); };
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HoverTip::showIfDue);
}

HoverTip::~HoverTip() {
    // The panel has no parent that would delete it.
    delete m_window;
}

void HoverTip::schedule(const QObject *owner, const QString &text) {
    m_state.schedule(owner, text, clock());
    // Starting a running timer restarts it, so only the latest control's delay counts.
    m_timer.start(int(HoverTipState::delayMs));
}

void HoverTip::hide(const QObject *owner) {
    // A refused hide must leave the timer running, because it now belongs to another control's
    // tip.
    if (!m_state.hide(owner)) return;
    m_timer.stop();
    if (m_window) m_window->hide();
}

void HoverTip::showIfDue() {
    const qint64 now = clock();
    if (auto text = m_state.due(now)) {
        show(*text);
    } else if (m_state.phase() == HoverTipState::Armed && now < m_state.dueAt()) {
        // The timer may fire a little early: if the tip is due at 1350 and the clock reads 1348,
        // it waits 2 ms more.
        m_timer.start(int(m_state.dueAt() - now));
    }
}

void HoverTip::show(const QString &text) {
    if (!m_window) m_window = new TipPanel;
    auto *panel = static_cast<TipPanel *>(m_window.data());
    panel->text = text;
    const QSizeF size = tipSize(QFontMetricsF(tipFont()).size(Qt::TextSingleLine, text));
    const QPointF m = pointer();
    std::optional<QRectF> visible;
    if (const QScreen *screen = QGuiApplication::screenAt(m.toPoint()))
        visible = QRectF(screen->availableGeometry());
    const QPointF at = tipPosition(m, size, visible);
    panel->setGeometry(QRect(QPoint(int(std::round(at.x())), int(std::round(at.y()))), size.toSize()));
    // Read at every show, so a changed preference applies from the next tip.
    WindowTraits::setAlwaysOnTop(panel, true);
    WindowTraits::applyHideFromScreenShare(panel, m_settings.hideFromScreenShare());
    panel->show();
    panel->update();
}

void HoverTip::serve(QWidget *window) {
    // A widget keeps one source, so the last tip to serve it wins.
    if (auto *old = window->findChild<TipSource *>(TipSource::name(), Qt::FindDirectChildrenOnly)) delete old;
    new TipSource(window, *this);
}

namespace {

void attach(QWidget *control, const QString &text, HoverTip *tip) {
    if (!control) return;
    control->setAccessibleDescription(text);
    auto *filter = static_cast<HoverTipFilter *>(
        control->findChild<QObject *>(HoverTipFilter::name(), Qt::FindDirectChildrenOnly));
    if (!filter) filter = new HoverTipFilter(control, text, nullptr);
    filter->text = text;
    if (!tip) return;
    // This is never reset, so a later call without a tip changes the text but keeps the given tip.
    filter->fixed = true;
    filter->setTip(*tip);
}

} // namespace

void hoverTip(QWidget *control, const QString &text, HoverTip &tip) {
    attach(control, text, &tip);
}

void hoverTip(QWidget *control, const QString &text) {
    attach(control, text, nullptr);
}

} // namespace pevrix
