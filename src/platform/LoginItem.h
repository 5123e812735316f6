#pragma once

#include <QString>
#include <optional>

namespace pevrix::LoginItem {

// Open at login through the XDG autostart folder: the desktop file there is the whole state.
// Returns nothing on success, else a readable error.
[[nodiscard]] std::optional<QString> set(bool on);
// The entry exists and is not turned off (Hidden=true, X-GNOME-Autostart-enabled=false).
bool isEnabled();

// Where the autostart entry lives, and the Exec= value written for `program` (quoted by the
// Desktop Entry rules, then escaped as a string value).
QString entryPath();
QString execLine(const QString &program);

} // namespace pevrix::LoginItem
