#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pevrix {

// The keyboard as the X server describes it at one moment: each X key code with the name of its
// physical position and what the key prints in the layout in effect. Positions are XKB's key
// names, the same whatever the layout: "AE01" is the key of 1 on a US keyboard, "AD12" the one of
// "]" (which prints "+" on a German layout), "RTRN", "FK05", "KP1".
class KeyboardLayout {
public:
    struct Key {
        quint32 xKeyCode = 0;
        QByteArray position;
        QString text; // what the key types without modifiers; empty when it types no character
    };

    KeyboardLayout() = default; // knows no key
    explicit KeyboardLayout(QList<Key> keys)
        : m_keys(std::move(keys)) {}

    // The X server's keyboard now, in the layout (XKB group) in effect; empty when the program does
    // not run on X11. Read from the server at each call, so a layout switched meanwhile is seen.
    // GUI thread.
    static KeyboardLayout current();

    bool isEmpty() const { return m_keys.isEmpty(); }
    const QList<Key> &keys() const { return m_keys; }

    // Empty when the keyboard has no such key.
    QByteArray position(quint32 xKeyCode) const;
    std::optional<quint32> xKeyCode(QByteArrayView position) const;
    QString text(quint32 xKeyCode) const;

private:
    const Key *find(quint32 xKeyCode) const;

    QList<Key> m_keys;
};

} // namespace pevrix
