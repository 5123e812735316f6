#pragma once

#include "platform/ICalendar.h"
#include "platform/Paths.h"

#include <QObject>
#include <QTimer>

class QFileSystemWatcher;

namespace pevrix {

// The user's calendars as iCalendar files: every .ics below our calendars folder (so a synced
// folder of calendars can live there) and the desktop's local calendars. The files are outside
// input: oversized or unparsable files are skipped, and the work of expanding one file or one
// repeat rule is bounded; what exceeds it is skipped and logged.
class CalendarFiles : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;

    explicit CalendarFiles(const Paths &paths, QObject *parent = nullptr);
    ~CalendarFiles() override;

    QString calendarsFolder() const;
    QStringList files() const; // every calendar file, in reading order

    // Whether a readable source of calendars exists.
    bool hasAccess() const;
    // Creates the calendars folder; true when it exists afterwards.
    [[nodiscard]] bool createFolder();

    // Occurrences overlapping [from, to], files in path order, events in file order, the
    // occurrences of one event by date.
    QList<CalendarOccurrence> occurrences(const QDateTime &from, const QDateTime &to) const;
    // The same for the given files; touches no object, so it may run on a worker thread. Calls
    // from several threads take turns. What a file's limits cut off is logged once per run.
    static QList<CalendarOccurrence> read(const QStringList &files, const QDateTime &from,
                                          const QDateTime &to);

signals:
    // A calendar file or folder changed; several changes close together arrive as one.
    void changed();

private:
    void watch();

    const Paths m_paths;
    QFileSystemWatcher *m_watcher;
    QTimer m_debounce;
};

} // namespace pevrix
