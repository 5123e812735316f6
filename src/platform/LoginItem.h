#pragma once

#include <QString>
#include <optional>

namespace pevrix {

class Paths;

// Open at login through the profile's XDG autostart folder: the desktop file there is the whole
// state.
class LoginItem {
public:
    explicit LoginItem(const Paths &paths);

    // Returns nothing on success, else a readable error.
    [[nodiscard]] std::optional<QString> set(bool on) const;
    // The entry exists and is not turned off (Hidden=true, X-GNOME-Autostart-enabled=false).
    bool isEnabled() const;

    // Where the autostart entry lives.
    QString entryPath() const { return m_entryPath; }
    // The Exec= value written for `program` (quoted by the Desktop Entry rules, then escaped as a
    // string value).
    static QString execLine(const QString &program);

private:
    QString m_entryPath;
};

} // namespace pevrix
