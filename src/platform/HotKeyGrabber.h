#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

namespace pevrix {

// Global hot keys as passive key grabs on the root window. A binding is a key position (its XKB
// name, see KeyboardLayout) and an X modifier mask, so a key is the same physical key whatever
// layout is in effect; each is grabbed four times, so NumLock and CapsLock don't matter. Presses
// arrive through a native event filter; keys held down fire once (detectable auto-repeat).
class HotKeyGrabber : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // X modifier masks.
    enum Modifier : quint16 { Shift = 1, Control = 4, Alt = 8, Super = 64 };

    enum class Result {
        Grabbed,
        Refused,    // another program holds this key
        NoKey,      // the keyboard has no key at that position
        Unavailable // not an X11 session
    };

    explicit HotKeyGrabber(QObject *parent = nullptr);
    ~HotKeyGrabber() override;

    // Grabs the key for binding `id`, releasing what `id` held before. A refused grab holds
    // nothing and is remembered in refused().
    [[nodiscard]] Result grab(int id, QByteArrayView position, quint16 modifiers);
    void release(int id);
    void releaseAll();

    bool isGrabbed(int id) const { return m_grabs.contains(id); }
    QList<int> refused() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void pressed(int id);
    void released(int id);

private:
    struct Grab {
        quint8 keycode;
        quint16 modifiers;
    };
    QList<quint16> lockVariants(quint16 modifiers) const;
    void ungrab(const Grab &grab);
    quint16 numLockMask();

    QHash<int, Grab> m_grabs;
    QSet<int> m_refused;
    QHash<quint8, int> m_down; // keys of bindings held down (to their binding), to drop auto-repeat
    quint16 m_numLock = 0;
    bool m_numLockKnown = false;
};

} // namespace pevrix
