#pragma once

#include <QString>
#include <Qt>
#include <optional>

// Bindings are stored as macOS virtual key codes (physical key positions of the ANSI layout) and
// Carbon modifier masks, so preferences move between installations unchanged. The X11 key
// grabber and the shortcut recorder translate through this table: keys as X keysyms, modifiers
// as X modifier masks. Command is the Super key.
namespace pevrix::KeyCodes {

// Carbon modifier masks, the stored form.
inline constexpr quint32 commandMask = 0x0100;
inline constexpr quint32 shiftMask = 0x0200;
inline constexpr quint32 optionMask = 0x0800;
inline constexpr quint32 controlMask = 0x1000;

// X11 modifier masks (ShiftMask, ControlMask, Mod1Mask = Alt, Mod4Mask = Super).
inline constexpr quint32 xShiftMask = 0x01;
inline constexpr quint32 xControlMask = 0x04;
inline constexpr quint32 xMod1Mask = 0x08;
inline constexpr quint32 xMod4Mask = 0x40;

// The keysym of the key at a macOS key code, as the key types without modifiers (the keysym to
// grab). Nothing for a code the table does not know.
std::optional<quint32> keysym(quint32 macKeyCode);

// The macOS key code of the key that produced a keysym. Shifted symbols of the US layout ("!",
// "A", Shift+Tab) and the keypad's keysyms with Num Lock off map to their key too. Nothing for
// keys without a place here (modifiers themselves, keys of other layouts).
std::optional<quint32> macKeyCode(quint32 keysym);

// What the key types without modifiers ("k", "1", ";"); empty for keys that type no character.
QString character(quint32 macKeyCode);

// The key-cap name of a key that types no character, or has a fixed glyph ("↩", "F5", "Esc",
// "Num 1"); empty for the other keys.
QString name(quint32 macKeyCode);

// Modifier translation; bits without a counterpart are dropped.
quint32 xModifiers(quint32 carbonMask);
quint32 carbonModifiers(quint32 xMask);
// From Qt's view of a key press on X11 (Meta is Super); keypad and group bits are ignored.
quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

} // namespace pevrix::KeyCodes
