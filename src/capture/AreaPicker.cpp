/*
 * Lets the user drag out a rectangle on still pictures of the screens and stores it as the capture
 * region. start() asks for the stills, and the last one to arrive calls open(), which shows a
 * full-screen view per screen. A view tracks the drag in its screen's coordinates and reports
 * through onDone to finish(), or through onCancel to cancel(). The run number ties these steps
 * together: start() and cancel() raise it, so stills that arrive for an older run open nothing.
 */
#include "AreaPicker.h"

#include "capture/ScreenCapture.h"
#include "platform/PreferencesStore.h"
#include "platform/ScreenGrabber.h"
#include "platform/WindowTraits.h"
#include "store/AppSettings.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <memory>

namespace pevrix {

namespace {

const QString kHint =
    QStringLiteral("Drag over the part of the screen Pevrix should look at \u00b7 Esc to cancel");

// One screen's picker: its still, dimmed, with the dragged part shown as it is.
class AreaPickerView : public QWidget {
public:
    AreaPickerView(QScreen *screen, QImage still)
        : m_screen(screen)
        , m_still(std::move(still)) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setWindowTitle(QStringLiteral("Pevrix area picker"));
        // paintEvent() covers the whole view, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::CrossCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
    }

    QPointer<QScreen> m_screen;
    std::function<void(QRectF)> onDone;
    std::function<void()> onCancel;

protected:
    void keyPressEvent(QKeyEvent *event) override {
        if (event->key() == Qt::Key_Escape && onCancel) onCancel();
        event->accept(); // every other key is swallowed
    }
    void mousePressEvent(QMouseEvent *event) override {
        m_start = onScreen(event);
        // Drops the previous rectangle, so a click without movement counts as an empty drag on
        // release.
        m_current = QRectF();
        update();
    }
    // normalized() gives positive sizes whatever the direction of the drag: from (500, 400) to
    // (200, 100) it yields a 300 x 300 rectangle at (200, 100).
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!m_start) return;
        // Not clamped: a drag that leaves the screen goes on in this screen's coordinates.
        m_current = QRectF(*m_start, onScreen(event)).normalized();
        update();
    }
    void mouseReleaseEvent(QMouseEvent *) override {
        if (AreaPicker::pickedArea(m_current)) {
            if (onDone) onDone(m_current);
            return;
        }
        // Too small a drag, 300 x 20 for example, leaves the picker open for another try.
        m_start.reset();
        m_current = QRectF();
        update();
    }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        // The still stands in for the live screen, so the picker looks the same without a compositor.
        if (m_still.isNull())
            p.fillRect(rect(), Qt::black);
        else
            p.drawImage(rect(), m_still);
        const QColor dim(0, 0, 0, int(0.35 * 255));
        if (m_current.width() > 0) {
            const QRectF selection = inView(m_current);
            // The region's rectangles do not overlap, so the translucent colour darkens no pixel
            // twice.
            QRegion outside(rect());
            outside -= selection.toAlignedRect();
            for (const QRect &r : outside)
                p.fillRect(r, dim);
            p.setPen(QPen(QColor(10, 132, 255), 2));
            p.setBrush(Qt::NoBrush);
            // Grown by 1 on each side so that the 2-wide outline lies around the selection, not
            // over it.
            p.drawRect(selection.adjusted(-1, -1, 1, 1));
        } else {
            p.fillRect(rect(), dim);
        }
        QFont font = p.font();
        font.setPixelSize(15);
        font.setWeight(QFont::Medium);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        const double w = metrics.horizontalAdvance(kHint), h = metrics.height();
        // The pill's bottom edge stays at y = 90 whatever the font height: with h = 18 it starts
        // at 58 and is 32 high.
        const QRectF pill(width() / 2.0 - w / 2 - 14, 90 - h - 14, w + 28, h + 14);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(0.7 * 255)));
        p.drawRoundedRect(pill, 8, 8);
        p.setPen(Qt::white);
        p.drawText(pill.adjusted(14, 7, -14, -7), Qt::AlignCenter, kHint);
    }

private:
    // In the screen's own coordinates, wherever the window manager put the window.
    QPointF onScreen(QMouseEvent *event) const {
        return m_screen ? event->globalPosition() - QPointF(m_screen->geometry().topLeft())
                        : event->position();
    }
    // Adds the screen's origin to get global coordinates, then mapFromGlobal's offset to get the
    // view's. On a screen at (1920, 0) with the view placed at (1920, 30), the two sum to (0,
    // -30), so y = 100 is drawn at 70.
    QRectF inView(const QRectF &r) const { return r.translated(mapFromGlobal(QPoint(0, 0)) + origin()); }
    QPointF origin() const { return m_screen ? QPointF(m_screen->geometry().topLeft()) : QPointF(); }

    QImage m_still;
    std::optional<QPointF> m_start;
    QRectF m_current;
};

} // namespace

AreaPicker::AreaPicker(PreferencesStore &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs) {}

AreaPicker::~AreaPicker() {
    // The views have no parent, so without this they would stay open after the picker is gone.
    cancel();
}

std::optional<QRectF> AreaPicker::pickedArea(const QRectF &drag) {
    if (drag.width() > 20 && drag.height() > 20) return drag;
    return std::nullopt;
}

QList<QWidget *> AreaPicker::windows() const {
    QList<QWidget *> list;
    for (const auto &w : m_windows)
        if (w) list.append(w);
    return list;
}

void AreaPicker::start() {
    cancel();
    const quint64 run = ++m_run;
    // A still of every screen first, taken while no picker window covers it.
    QList<QPointer<QScreen>> screens;
    for (QScreen *s : QGuiApplication::screens())
        screens.append(s);
    auto stills = std::make_shared<QList<QImage>>();
    // Set to the full number before the first grab, so a callback that comes at once cannot bring
    // it to zero early.
    auto pending = std::make_shared<qsizetype>(screens.size());
    for (qsizetype i = 0; i < screens.size(); ++i)
        stills->append(QImage());
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen *s = screens[i];
        ScreenGrabber::grab(s, QRect(QPoint(0, 0), s->geometry().size()), this,
                            [this, run, i, screens, stills, pending](QImage image) {
                                (*stills)[i] = std::move(image);
                                if (--*pending == 0 && run == m_run) open(run, screens, *stills);
                            });
    }
}

void AreaPicker::open(quint64 run, const QList<QPointer<QScreen>> &screens, QList<QImage> stills) {
    if (run != m_run) return;
    const bool hide = AppSettings(m_prefs).hideFromScreenShare();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        QScreen *screen = screens[i];
        // A screen unplugged while the stills were taken gets no view.
        if (!screen) continue;
        auto *view = new AreaPickerView(screen, std::move(stills[i]));
        view->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QScreen> guarded(screen);
        view->onDone = [this, guarded](QRectF rect) { finish(rect, guarded); };
        view->onCancel = [this] { cancel(); };
        WindowTraits::applyHideFromScreenShare(view, hide);
        view->setGeometry(screen->geometry());
        view->showFullScreen();
        view->raise();
        view->activateWindow(); // the last screen's view ends up focused
        m_windows.append(view);
    }
}

void AreaPicker::cancel() {
    ++m_run;
    // Works on a copy with the list already emptied, so windows() reports none from here on.
    // Closing deletes a view through deleteLater(), which lets cancel() run from that view's own
    // event handler.
    const auto windows = m_windows;
    m_windows.clear();
    for (const auto &w : windows)
        if (w) w->close();
}

void AreaPicker::finish(const QRectF &rect, QScreen *screen) {
    const quint32 display = ScreenCapture::displayID(screen);
    // Without a display id nothing is stored, yet the picker still closes and onPicked is called.
    if (display != 0 && pickedArea(rect)) {
        AppSettings(m_prefs).setCaptureRegion({display, rect});
        AppSettings(m_prefs).setCaptureArea(QStringLiteral("region"));
    }
    cancel();
    if (onPicked) onPicked();
}

} // namespace pevrix
