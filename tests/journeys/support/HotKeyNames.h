#pragma once

// A stored hot key as xdotool types it on the current keyboard layout ("ctrl+alt+38"), the key by
// its code so that any layout presses the right one.
#include "platform/KeyboardLayout.h"
#include "platform/PreferencesStore.h"
#include "store/HotKeyBinding.h"
#include "store/KeyCodes.h"

#include <QString>

namespace pevrix::test {

// Empty when the layout has no key at the binding's place.
inline QString xdotoolKeyName(const QString &preferencesFile, HotKeyAction action) {
    PreferencesStore prefs(preferencesFile);
    const HotKeyBinding binding = HotKeyBinding::load(prefs).at(action);
    const quint32 mods = KeyCodes::xModifiers(binding.modifiers);
    QString name;
    if (mods & KeyCodes::xControlMask) name += "ctrl+";
    if (mods & KeyCodes::xMod1Mask) name += "alt+";
    if (mods & KeyCodes::xShiftMask) name += "shift+";
    if (mods & KeyCodes::xMod4Mask) name += "super+";
    const auto code = KeyboardLayout::current().xKeyCode(KeyCodes::position(binding.keyCode));
    return code ? name + QString::number(*code) : QString();
}

} // namespace pevrix::test
