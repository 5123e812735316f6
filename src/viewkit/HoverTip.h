#pragma once

#include "store/AppSettings.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QWidget;

namespace pevrix {

// Which control owns the tip and when its tip is due. Pure: times are given by the caller.
class HoverTipState {
public:
    enum Phase { Idle, Armed, Showing };
    static constexpr qint64 delayMs = 350;

    // Arms the tip of `owner` (any state → armed for the new owner).
    void schedule(const QObject *owner, const QString &text, qint64 nowMs);
    // Takes the tip down when `owner` owns it; true when it did. A late leave from the previous
    // control therefore cannot take down the next control's tip.
    bool hide(const QObject *owner);
    // The text to show when the armed tip is due at `nowMs` (armed → showing); nothing otherwise,
    // and nothing for an empty text.
    std::optional<QString> due(qint64 nowMs);

    Phase phase() const { return m_phase; }
    const QObject *owner() const { return m_owner; }
    qint64 dueAt() const { return m_dueAt; }

private:
    Phase m_phase = Idle;
    const QObject *m_owner = nullptr;
    QString m_text;
    qint64 m_dueAt = 0;
};

// Where a tip of `size` goes for a pointer at `pointer` (screen coordinates, y down): centred
// under the pointer with its top 18 below it, kept 4 inside the visible frame sideways, and put
// 18 above the pointer when it would reach within 4 of the frame's bottom. Without a frame
// (no screen holds the pointer) the position is not adjusted.
QPointF tipPosition(const QPointF &pointer, const QSizeF &size, const std::optional<QRectF> &visibleFrame);
// The panel around a label of `label` size: (⌈w⌉ + 18, ⌈h⌉ + 10).
QSizeF tipSize(const QSizeF &label);

// The program's own tooltips: one shared, click-through panel that shows a small dark label under
// the pointer after a short delay. Each control is its own owner.
class HoverTip : public QObject {
    Q_OBJECT
public:
    // The panel follows "hideFromScreenShare" in `prefs`, read at every show.
    explicit HoverTip(PreferencesStore &prefs);
    ~HoverTip() override;

    void schedule(const QObject *owner, const QString &text);
    void hide(const QObject *owner);
    // Shows the armed tip if it is due now; the delay timer calls it.
    void showIfDue();

    // Shows the tips of the controls inside `window` (the window itself or any widget its controls
    // live in) from now on.
    void serve(QWidget *window);

    const HoverTipState &state() const { return m_state; }
    // The tip panel, created at the first show and reused.
    QWidget *window() const { return m_window; }

    // Injectable for tests: the pointer's position and a monotonic clock in milliseconds.
    std::function<QPointF()> pointer;
    std::function<qint64()> clock;

private:
    void show(const QString &text);

    AppSettings m_settings;
    HoverTipState m_state;
    QTimer m_timer;
    QPointer<QWidget> m_window;
};

// Gives `control` the hover tip `text` (also its accessibility hint) shown by `tip`; calling it
// again changes the text. Entering arms the tip, leaving, clicking, hiding or destroying the
// control hides it; the click still reaches the control.
void hoverTip(QWidget *control, const QString &text, HoverTip &tip);
// The same, shown by the tip that serves the nearest widget around `control` when the pointer
// enters it (none: only the accessibility hint).
void hoverTip(QWidget *control, const QString &text);

} // namespace pevrix
