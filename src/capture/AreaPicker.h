#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>

class QScreen;
class QWidget;

namespace pevrix {

class PreferencesStore;

// The drag-to-select picker of the screenshot area. start() covers every screen with a dimmed
// still of itself; a drag larger than 20 x 20 points stores the area ("captureRegion") and
// "region" ("captureArea"), closes the picker and calls onPicked; Escape closes it and stores
// nothing. The windows are ordinary, managed windows with normal focus: nothing grabs the
// keyboard, so a stuck picker can never lock the session. GUI thread only.
class AreaPicker : public QObject {
    Q_OBJECT
public:
    // A picker that reads "hideFromScreenShare" from `prefs` and stores the area there.
    explicit AreaPicker(PreferencesStore &prefs, QObject *parent = nullptr);
    ~AreaPicker() override;

    // Opens the picker on every screen, closing one already open first.
    void start();
    // Closes the picker; stores nothing and calls nothing. Safe when nothing is open.
    void cancel();

    // Called after every finished drag; the last setter wins and it is never cleared.
    std::function<void()> onPicked;

    // The picker windows, one per screen, while a pick runs.
    QList<QWidget *> windows() const;

    // The stored rectangle for a drag of `drag` (view coordinates) on a screen; absent when the
    // drag is 20 points or less in either direction.
    static std::optional<QRectF> pickedArea(const QRectF &drag);

private:
    void open(quint64 run, const QList<QPointer<QScreen>> &screens, QList<QImage> stills);
    void finish(const QRectF &rect, QScreen *screen);

    PreferencesStore &m_prefs;
    QList<QPointer<QWidget>> m_windows;
    quint64 m_run = 0; // a newer start() or a cancel() makes older stills useless
};

} // namespace pevrix
