#pragma once

#include "Mode.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <memory>
#include <optional>

namespace pevrix {

class ModeImport;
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
    // Flushes pending writes at the application's quit and when destroyed.
    ModeStore(const Paths &paths, PreferencesStore &prefs, QObject *parent = nullptr);
    ~ModeStore() override;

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
    // Replaces the user mode with the same id; built-in and unknown ids change nothing.
    void update(const Mode &mode);
    // Removes the user mode; an active or selected id that named it falls back to "general".
    void deleteMode(const QString &id);

    // Every change is in memory at once; modes.json follows on a worker, at most every
    // `writeInterval`, each write a snapshot of the whole list, in order.
    static constexpr int writeInterval = 500; // ms
    // After a refused write the list stays pending and is tried again this long after.
    static constexpr int retryInterval = 2000; // ms
    // Writes what is pending now and waits for the worker (page hidden, window closed, quit).
    void flush();
    // Whether a change is still to reach modes.json.
    bool pending() const;

    // Whether the last write of the user's modes reached modes.json (true before any write), and
    // why not when it did not.
    bool saved() const { return m_saved; }
    QString writeError() const { return m_writeError; }

    // modes.json when it could not be read at start, else empty. Its modes are hidden this run, and
    // "general" stands in for a stored active mode it may hold without replacing the stored choice.
    QString unreadableFile() const { return m_unreadable; }

    // Reads reference files into the user's modes off the GUI thread; cancelled and waited for at
    // the application's quit and when the store goes.
    ModeImport &imports() { return *m_imports; }

    // The active mode's instructions and reference documents as prompt text, at most `limit`
    // user-perceived characters; empty for a mode with neither.
    QString promptBlock(qsizetype limit) const;

signals:
    void customChanged();
    void activeIDChanged();
    void selectedIDChanged();
    void savedChanged();
    void changed();

private:
    void load();
    // Marks the list as changed; the timer writes it.
    void store();
    void writeNow();
    void applyResult(quint64 sequence, const QString &error, const QString &setAside, bool triedSetAside);

    PreferencesStore &m_prefs;
    const QString m_url;
    QList<Mode> m_custom;
    QString m_activeID;
    QString m_selectedID;
    // modes.json existed but did not load: set it aside before writing over it.
    bool m_loadFailed = false;
    QString m_unreadable;
    bool m_saved = true;
    bool m_toldRefusal = false;
    QString m_writeError;
    bool m_dirty = false;
    QTimer m_timer;
    QElapsedTimer m_sinceWrite;
    QThreadPool m_writer; // one thread: writes land in the order they were taken
    quint64 m_sequence = 0, m_applied = 0;
    std::unique_ptr<ModeImport> m_imports;
};

} // namespace pevrix
