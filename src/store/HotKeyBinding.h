#pragma once

#include "store/HotKeyAction.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <Qt>
#include <map>
#include <optional>

class QKeyEvent;

namespace pevrix {

class KeyboardLayout;
class PreferencesStore;

struct HotKeyBinding;
using HotKeyBindings = std::map<HotKeyAction, HotKeyBinding>;

// The key combination bound to an action, in its stored form: a macOS virtual key code and the
// Carbon modifier masks (KeyCodes.h translates both for X11). An empty `key` is the unset
// binding: the action has no shortcut.
struct HotKeyBinding {
    quint32 keyCode = 0;
    quint32 modifiers = 0;
    QString key;

    bool operator==(const HotKeyBinding &) const = default;

    // The built-in bindings of all eleven actions.
    static const HotKeyBindings &defaults();
    // The bindings in force: the defaults overlaid with the ones stored in `prefs`
    // ("hotkeys.v2"). A blob that does not decode as a whole gives the defaults.
    static HotKeyBindings load(PreferencesStore &prefs);
    static void save(const HotKeyBindings &bindings, PreferencesStore &prefs);

    // The binding of a key press recorded in the settings window: the X key code of the key
    // pressed, which `layout` turns into its position, and Qt's modifiers (Meta is Super). The
    // label is what the layout prints on that key, so a German layout's "+" key records as the
    // position of the US "]" with the label "+". Nothing without Ctrl, Alt or Super held (Shift
    // alone would grab ordinary typing) or for a key with no place on the ANSI map.
    static std::optional<HotKeyBinding> from(quint32 xKeyCode, Qt::KeyboardModifiers modifiers,
                                             const KeyboardLayout &layout);
    // On X11 a key event's native scan code is the X key code.
    static std::optional<HotKeyBinding> from(const QKeyEvent &event, const KeyboardLayout &layout);

    // Key-cap labels: the modifiers' Linux names (Ctrl, Alt, ⇧, Super), then the key; empty
    // when unset.
    QStringList caps() const;

    QJsonObject toJson() const;
    static std::optional<HotKeyBinding> fromJson(const QJsonValue &value);

    static QByteArray encode(const HotKeyBindings &bindings);
    // The stored entries that name an action; nothing when any entry fails to decode.
    static std::optional<HotKeyBindings> decode(const QByteArray &blob);

private:
    static QString keyName(quint32 keyCode, const std::optional<QString> &fallback);
};

} // namespace pevrix
