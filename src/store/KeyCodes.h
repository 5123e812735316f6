#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <Qt>
#include <optional>

// Bindings are stored as macOS virtual key codes (physical key positions of the ANSI layout) and
// Carbon modifier masks, so preferences move between installations unchanged. A key code names a
// position, not a character: this table ties each to the position's XKB name, which
// KeyboardLayout turns into the X key code of that position and tells what the key prints in the
// layout in effect. Modifiers become X modifier masks; Command is the Super key.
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

// The XKB name of the key position at a macOS key code ("AE01", "RTRN"); empty for a code the
// table does not know.
QByteArray position(quint32 macKeyCode);

// The macOS key code of a key position. Nothing for positions without a place on the ANSI map
// (modifier keys themselves, the extra key of ISO keyboards left of Z).
std::optional<quint32> macKeyCode(QByteArrayView position);

// The fixed key-cap label of a key that types no character or is named by its place ("↩", "F5",
// "Esc", "Num 1"); empty for keys labelled with what the layout prints on them.
QString name(quint32 macKeyCode);

// Modifier translation; bits without a counterpart are dropped.
quint32 xModifiers(quint32 carbonMask);
quint32 carbonModifiers(quint32 xMask);
// From Qt's view of a key press on X11 (Meta is Super); keypad and group bits are ignored.
quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

} // namespace pevrix::KeyCodes
