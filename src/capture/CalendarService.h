#pragma once

#include "store/AppSettings.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>

namespace pevrix {

class UrlOpener;

class CalendarFiles;
class Notifier;
class PreferencesStore;
class ReminderClock;
struct CalendarOccurrence;

// The program's window on the user's calendars: whether any can be read, the next few
// meetings, and a reminder a minute before each of them whose tap starts a session.
class CalendarService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QList<pevrix::CalendarService::Upcoming> upcoming READ upcoming NOTIFY upcomingChanged)
public:
    struct Upcoming {
        QString id; // the event's UID and start; a fresh UUID when the event has no UID
        QString title;
        QDateTime start, end;
        QStringList attendees;
        bool operator==(const Upcoming &) const = default;
    };

    // `opener` shows the calendars folder on connect(); `prefs` holds "meetingNotifications".
    // The service listens to the notifier's taps beside anyone else.
    CalendarService(CalendarFiles &files, Notifier &notifier, ReminderClock &clock, UrlOpener &opener,
                    PreferencesStore &prefs, QObject *parent = nullptr);
    ~CalendarService() override;

    bool isConnected() const { return m_isConnected; }
    const QList<Upcoming> &upcoming() const { return m_upcoming; }

    // Re-reads the access state at once, then the calendars on a worker thread; `upcoming`
    // changes when they are read, and the reminders are replaced after. A call during a pass
    // runs once more after it.
    void refresh();
    // The folder of our own calendar files, the one openFolder() creates.
    QString calendarsFolder() const;
    // Creates the calendars folder and opens it in the file manager; empty, or what failed, in
    // words for the user.
    [[nodiscard]] QString openFolder();
    // openFolder(), then refreshes.
    [[nodiscard]] QString connect();
    static inline const QString kNoFolder = QStringLiteral("Couldn't create the calendars folder.");
    static inline const QString kNotOpened =
        QStringLiteral("Couldn't open the calendars folder: no file manager answered.");
    std::optional<Upcoming> current(const QDateTime &at) const;

    // A reminder was tapped; the shell starts a session for the meeting.
    std::function<void(const Upcoming &meeting)> onReminderTapped;

signals:
    void isConnectedChanged();
    void upcomingChanged();
    void changed();

private:
    void setConnected(bool on);
    void replaceReminders();
    void finishPass();
    void scheduleRefresh();
    void checkClock();
    void handleTap(const QString &identifier, const QVariantMap &userInfo);

    CalendarFiles &m_files;
    Notifier &m_notifier;
    ReminderClock &m_clock;
    UrlOpener &m_opener;
    AppSettings m_settings;
    bool m_isConnected = false;
    QList<Upcoming> m_upcoming;
    bool m_passRunning = false, m_refreshAgain = false;
    quint64 m_refreshTimer = 0, m_clockTimer = 0;
    QDateTime m_wallMark;
    qint64 m_monoMark = 0;
    std::map<QString, Upcoming> m_reminded; // by notification identifier, for taps
};

// The rules, kept apart from the platform so they can be checked as tables.
namespace Meetings {

inline constexpr int kMaxUpcoming = 6;
inline constexpr qint64 kLookBackSecs = 900;     // 15 minutes
inline constexpr qint64 kLookAheadSecs = 172800; // 48 hours
inline constexpr qint64 kReminderLeadSecs = 60;  // a minute before the start
inline constexpr qint64 kCurrentLeadSecs = 600;  // current from 10 minutes before the start
inline constexpr qint64 kRefreshEveryMs = 15 * 60 * 1000;
inline constexpr qint64 kClockCheckEveryMs = 30 * 1000;
inline constexpr qint64 kClockJumpToleranceMs = 10 * 1000;
extern const QString kReminderPrefix; // "meeting-"
extern const QString kUntitled;       // "Untitled meeting"
extern const QString kReminderBody;

QString occurrenceId(const QString &uid, const QDateTime &start); // fresh UUID when `uid` is empty
// Timed events that have not ended at `now`, by start (ties keep their order), at most six.
QList<CalendarService::Upcoming> select(const QList<CalendarOccurrence> &occurrences, const QDateTime &now);
std::optional<CalendarService::Upcoming> current(const QList<CalendarService::Upcoming> &upcoming,
                                                 const QDateTime &at);
// When the reminder of a meeting starting at `start` fires; none once that time has passed.
std::optional<QDateTime> reminderTime(const QDateTime &start, const QDateTime &now);
// Whether the wall clock moved apart from the monotonic one (a resume, a time change).
bool clockJumped(qint64 wallElapsedMs, qint64 monotonicElapsedMs);

} // namespace Meetings
} // namespace pevrix
