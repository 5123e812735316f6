#pragma once

#include <QString>

namespace pevrix {

// The XDG folders Pevrix keeps its files in. The program reads them from the environment once, at
// its entry, and hands them to everything that keeps files.
class Paths {
public:
    static Paths fromEnvironment();
    // The folders a profile keeps by default under `home` (~/.config, ~/.local/share,
    // ~/.local/state, ~/.cache), with `runtimeDir`.
    static Paths inHome(const QString &home, const QString &runtimeDir);
    // Every folder below `root`, whatever the environment says: home, config, data, state, cache
    // and runtime, each a folder of that name.
    static Paths under(const QString &root);

    QString home() const { return m_home; }
    QString configHome() const { return m_configHome; } // $XDG_CONFIG_HOME or ~/.config
    QString dataHome() const { return m_dataHome; }     // $XDG_DATA_HOME or ~/.local/share
    QString stateHome() const { return m_stateHome; }   // $XDG_STATE_HOME or ~/.local/state
    QString cacheHome() const { return m_cacheHome; }   // $XDG_CACHE_HOME or ~/.cache
    QString runtimeDir() const { return m_runtimeDir; } // $XDG_RUNTIME_DIR, else a private folder in /tmp

    // The app folder, created (0700, with its parents) on every call.
    QString appFolder() const;
    // Not created: where the app folder lives.
    QString appFolderPath() const { return m_dataHome + "/Pevrix"; }
    // The folder of the former product (read once by the migration).
    QString legacyFolderPath() const { return m_dataHome + "/Quorvel"; }
    QString logFile() const { return m_stateHome + "/Pevrix/Pevrix.log"; }
    // The preferences file of a suite; "Pevrix" is the program's own.
    QString preferencesFile(const QString &suite = QStringLiteral("Pevrix")) const;
    QString autostartFolder() const { return m_configHome + "/autostart"; }

private:
    QString m_home, m_configHome, m_dataHome, m_stateHome, m_cacheHome, m_runtimeDir;
};

// Creates `path` with its parents and sets it to owner-only access. False when it cannot.
[[nodiscard]] bool makePrivateFolder(const QString &path);

} // namespace pevrix
