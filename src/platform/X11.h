#pragma once

// The X connection Qt's xcb platform opened. Only files of this folder include this header.
#include <xcb/xcb.h>

#include <QByteArray>

namespace pevrix::X11 {

// Null when the program does not run on X11 (Wayland, offscreen).
xcb_connection_t *connection();
// The root window of the default screen; 0 without a connection.
xcb_window_t root();
// Interned once per name and remembered.
xcb_atom_t atom(const char *name);
// The name of an atom ("" when unknown).
QByteArray atomName(xcb_atom_t atom);

} // namespace pevrix::X11
