#pragma once

#include "Mode.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace pevrix {

class Paths;
class PreferencesStore;

// The user's modes (kept in modes.json in the app folder, newest first), the nine built-in modes,
// the active mode (kept in "activeMode") and the mode shown on the settings window's modes page.
class ModeStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Mode> custom READ custom WRITE setCustom NOTIFY customChanged)
    Q_PROPERTY(QString activeID READ activeID WRITE setActiveID NOTIFY activeIDChanged)
    Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
public:
    static ModeStore &shared();
    ModeStore(const Paths &paths, PreferencesStore &prefs, QObject *parent = nullptr);

    static const QList<Mode> &builtIns();

    const QList<Mode> &custom() const { return m_custom; }
    // Replaces the user's modes and stores them.
    void setCustom(const QList<Mode> &modes);
    QString activeID() const { return m_activeID; }
    // Also writes "activeMode".
    void setActiveID(const QString &id);
    QString selectedID() const { return m_selectedID; }
    void setSelectedID(const QString &id);

    // The user's mode with this id, else the built-in one.
    std::optional<Mode> mode(const QString &id) const;
    // The active mode, or "general" when the active id names none.
    Mode active() const;

    // A new user mode, blank or a copy of `source`, put first and selected.
    Mode create(const std::optional<Mode> &source);
    // Replaces the user mode with the same id; built-in and unknown ids change nothing. False when
    // the change could not be written to modes.json (it stays in memory for this run).
    bool update(const Mode &mode);
    // Removes the user mode; an active or selected id that named it falls back to "general". False
    // when modes.json could not be written.
    bool deleteMode(const QString &id);

    // Whether the last change of the user's modes reached modes.json (true before any change).
    bool saved() const { return m_saved; }

    // The active mode's instructions and reference documents as prompt text, at most `limit`
    // user-perceived characters; empty for a mode with neither.
    QString promptBlock(qsizetype limit) const;

signals:
    void customChanged();
    void activeIDChanged();
    void selectedIDChanged();
    void changed();

private:
    void load();
    bool store();

    PreferencesStore &m_prefs;
    const QString m_url;
    QList<Mode> m_custom;
    QString m_activeID;
    QString m_selectedID;
    // modes.json existed but did not load: set it aside before writing over it.
    bool m_loadFailed = false;
    bool m_saved = true;
    bool m_toldRefusal = false;
};

} // namespace pevrix
