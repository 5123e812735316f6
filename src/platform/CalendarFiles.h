#pragma once

#include "platform/Paths.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

class QFileSystemWatcher;

namespace pevrix {

// One occurrence of a calendar event; a recurring event gives one per date.
struct CalendarOccurrence {
    QString uid;                  // empty when the event has none
    std::optional<QString> title; // absent when the event has no SUMMARY
    QDateTime start, end;         // UTC; an all-day event runs from local midnight to midnight
    bool allDay = false;
    QStringList attendees; // ATTENDEE names (CN) in the file's order; nameless ones left out
};

// The work one calendar file may take after parsing, in steps and in processor time of the
// parsing thread. A step is a period a repeat rule walks
// through or an occurrence it gives; the walk starts near the window unless the rule counts its
// occurrences (COUNT), which must be walked from the first. A time zone the file defines is used
// only when its own rules give few enough changes.
struct CalendarLimits {
    qint64 stepsPerRule = 200'000;
    qint64 msPerRule = 250;
    qint64 stepsPerFile = 2'000'000;
    qint64 msPerFile = 3'000;
    int changesPerZone = 10'000;
};

// The user's calendars as iCalendar files: every .ics below our calendars folder (so a synced
// folder of calendars can live there) and the desktop's local calendars. The files are outside
// input: oversized or unparsable files are skipped, and the work of expanding one file or one
// repeat rule is bounded; what exceeds it is skipped and logged.
class CalendarFiles : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;
    static constexpr int kMaxOccurrencesPerEvent = 1000; // kept in the window, per event

    using Limits = CalendarLimits;

    explicit CalendarFiles(const Paths &paths, QObject *parent = nullptr);
    ~CalendarFiles() override;

    QString calendarsFolder() const;
    QStringList files() const; // every calendar file, in reading order

    // Whether a readable source of calendars exists.
    bool hasAccess() const;
    // Creates the calendars folder; true when it exists afterwards.
    bool createFolder();

    // Occurrences overlapping [from, to], files in path order, events in file order, the
    // occurrences of one event by date.
    QList<CalendarOccurrence> occurrences(const QDateTime &from, const QDateTime &to) const;
    // The same for the given files; touches no object, so it may run on a worker thread. Calls
    // from several threads take turns. What a file's limits cut off is logged once per run.
    static QList<CalendarOccurrence> read(const QStringList &files, const QDateTime &from,
                                          const QDateTime &to);

    // Reads one file's text (used by occurrences(); exposed for tests). `skipped` receives what
    // the limits cut off: a repeat rule, a time zone, the rest of the file.
    static QList<CalendarOccurrence> parse(const QByteArray &text, const QDateTime &from, const QDateTime &to,
                                           const Limits &limits = {}, QStringList *skipped = nullptr);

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
