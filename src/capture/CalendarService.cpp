/*
 * Keeps a list of upcoming meetings read from calendar files and schedules reminder notifications
 * for them. refresh() starts a pass: it reads the files on a worker thread, picks the meetings
 * with select(), replaces the pending reminders and ends in finishPass(). Changed files, a
 * repeating timer, connect() and a detected clock jump all call it, and passes do not overlap.
 * m_reminded remembers the meeting behind a reminder, so that a tap can hand it to
 * onReminderTapped.
 */
#include "CalendarService.h"

#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"

#include <QFutureWatcher>
#include <QUuid>
#include <QtConcurrent>
#include <algorithm>

namespace pevrix {

namespace Meetings {

const QString kReminderPrefix = QStringLiteral("meeting-");
const QString kUntitled = QStringLiteral("Untitled meeting");
const QString kReminderBody = QStringLiteral("Starts in 1 minute. Click to start a Pevrix session.");

// The start is converted to UTC, so the same moment gives one id whatever zone it is written in:
// 10:00 at +02:00 ends in T08:00:00Z.
QString occurrenceId(const QString &uid, const QDateTime &start) {
    // Without a UID there is nothing stable to build on, so the id differs at each call.
    if (uid.isEmpty()) return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Occurrences of one recurring event share the UID.
    return uid + "/" + start.toUTC().toString(Qt::ISODate);
}

QList<CalendarService::Upcoming> select(const QList<CalendarOccurrence> &occurrences, const QDateTime &now) {
    QList<CalendarOccurrence> timed;
    const QDateTime horizon = now.addSecs(kLookAheadSecs);
    for (const CalendarOccurrence &o : occurrences)
        if (!o.allDay && o.end > now && o.start <= horizon) timed << o;
    // Sorting comes before the cut to kMaxUpcoming, which therefore drops the meetings that start
    // last. It is stable, so meetings with the same start keep the order they came in.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto &a, const auto &b) { return a.start < b.start; });
    QList<CalendarService::Upcoming> out;
    for (const CalendarOccurrence &o : timed.first(std::min<qsizetype>(timed.size(), kMaxUpcoming)))
        out << CalendarService::Upcoming{occurrenceId(o.uid, o.start), o.title.value_or(kUntitled), o.start,
                                         o.end, o.attendees};
    return out;
}

// Relies on the start order made by select(): of two overlapping meetings the one that starts
// first wins. Both ends of the range count as inside.
std::optional<CalendarService::Upcoming> current(const QList<CalendarService::Upcoming> &upcoming,
                                                 const QDateTime &at) {
    for (const auto &meeting : upcoming)
        if (meeting.start.addSecs(-kCurrentLeadSecs) <= at && meeting.end >= at) return meeting;
    return std::nullopt;
}

// A reminder due now or earlier is absent, so a meeting already closer than the lead time gets
// none.
std::optional<QDateTime> reminderTime(const QDateTime &start, const QDateTime &now) {
    const QDateTime fire = start.addSecs(-kReminderLeadSecs);
    if (now.msecsTo(fire) <= 0) return std::nullopt;
    return fire;
}

// The absolute value catches jumps both ways. With 3600000 ms passed on the wall clock and 60000
// ms on the monotonic one, the gap compared with the tolerance is 3540000 ms.
bool clockJumped(qint64 wallElapsedMs, qint64 monotonicElapsedMs) {
    return std::abs(wallElapsedMs - monotonicElapsedMs) > kClockJumpToleranceMs;
}

} // namespace Meetings

CalendarService::CalendarService(CalendarFiles &files, Notifier &notifier, ReminderClock &clock,
                                 UrlOpener &opener, PreferencesStore &prefs, QObject *parent)
    : QObject(parent)
    , m_files(files)
    , m_notifier(notifier)
    , m_clock(clock)
    , m_opener(opener)
    , m_settings(prefs) {
    // Qualified because this class has its own connect(), which hides QObject's.
    QObject::connect(&m_files, &CalendarFiles::changed, this, &CalendarService::refresh);
    QObject::connect(&m_notifier, &Notifier::tapped, this, &CalendarService::handleTap);
    m_isConnected = m_files.hasAccess();
    m_wallMark = m_clock.now();
    m_monoMark = m_clock.monotonicMs();
    m_clockTimer = m_clock.callAfter(Meetings::kClockCheckEveryMs, this, [this] { checkClock(); });
    refresh();
}

CalendarService::~CalendarService() {
    m_clock.cancel(m_refreshTimer);
    m_clock.cancel(m_clockTimer);
}

void CalendarService::setConnected(bool on) {
    if (on == m_isConnected) return;
    m_isConnected = on;
    emit isConnectedChanged();
    emit changed();
}

void CalendarService::refresh() {
    // One pass at a time: two passes close together would each schedule the same reminders.
    if (m_passRunning) {
        m_refreshAgain = true;
        return;
    }
    // The paths from here must reach finishPass(); otherwise the flag stays set and later calls do
    // no more than mark m_refreshAgain.
    m_passRunning = true;
    scheduleRefresh();
    setConnected(m_files.hasAccess());
    if (!m_isConnected) {
        m_upcoming.clear();
        emit upcomingChanged();
        emit changed();
        finishPass(); // reminders from earlier stay
        return;
    }
    // A large calendar takes a good part of a second to read: not on the GUI thread.
    const QDateTime now = m_clock.now();
    auto job = QtConcurrent::run(&CalendarFiles::read, m_files.files(), now.addSecs(-Meetings::kLookBackSecs),
                                 now.addSecs(Meetings::kLookAheadSecs));
    auto *watch = new QFutureWatcher<QList<CalendarOccurrence>>(this);
    // Connected before setFuture(), so a job that ends quickly is not missed. The same `now`
    // bounds the read and the selection.
    QObject::connect(watch, &QFutureWatcherBase::finished, this, [this, watch, now] {
        watch->deleteLater();
        m_upcoming = Meetings::select(watch->result(), now);
        emit upcomingChanged();
        emit changed();
        replaceReminders();
    });
    watch->setFuture(job);
}

void CalendarService::replaceReminders() {
    QStringList ours;
    for (const QString &identifier : m_notifier.pendingIdentifiers())
        if (identifier.startsWith(Meetings::kReminderPrefix)) ours << identifier;
    m_notifier.removePending(ours);
    if (!m_settings.meetingNotifications()) {
        finishPass();
        return;
    }
    m_notifier.requestAuthorization(this, [this](bool granted) {
        if (granted) {
            const QDateTime now = m_clock.now();
            // Meetings that have ended are forgotten; the others stay, even without a new
            // reminder, so a notification already shown still finds its meeting when tapped.
            std::erase_if(m_reminded, [&](const auto &entry) { return entry.second.end < now; });
            for (const Upcoming &meeting : std::as_const(m_upcoming)) {
                const auto fireAt = Meetings::reminderTime(meeting.start, now);
                if (!fireAt) continue;
                Notifier::Request request;
                request.identifier = Meetings::kReminderPrefix + meeting.id;
                request.title = meeting.title;
                request.body = Meetings::kReminderBody;
                request.userInfo = {{QStringLiteral("action"), QStringLiteral("listen")}};
                request.actionKey = QStringLiteral("listen");
                request.actionLabel = tr("Start session");
                m_reminded[request.identifier] = meeting;
                m_notifier.add(request, *fireAt);
            }
        }
        finishPass();
    });
}

void CalendarService::finishPass() {
    m_passRunning = false;
    // However many calls came in during the pass, they lead to one more. Both flags are cleared
    // first, so that refresh() is not turned away.
    if (m_refreshAgain) {
        m_refreshAgain = false;
        refresh();
    }
}

QString CalendarService::calendarsFolder() const {
    return m_files.calendarsFolder();
}

QString CalendarService::openFolder() {
    if (!m_files.createFolder()) return kNoFolder;
    if (!m_opener.open(QUrl::fromLocalFile(m_files.calendarsFolder()))) return kNotOpened;
    return {};
}

QString CalendarService::connect() {
    const QString problem = openFolder();
    refresh();
    return problem;
}

std::optional<CalendarService::Upcoming> CalendarService::current(const QDateTime &at) const {
    return Meetings::current(m_upcoming, at);
}

// Cancelling the old timer keeps a single one running and counts the interval from the latest
// pass.
void CalendarService::scheduleRefresh() {
    // A program left running must still see meetings that were beyond the window last time.
    m_clock.cancel(m_refreshTimer);
    m_refreshTimer = m_clock.callAfter(Meetings::kRefreshEveryMs, this, [this] { refresh(); });
}

void CalendarService::checkClock() {
    const QDateTime wall = m_clock.now();
    const qint64 mono = m_clock.monotonicMs();
    const bool jumped = Meetings::clockJumped(m_wallMark.msecsTo(wall), mono - m_monoMark);
    // The marks move at each check, so the comparison covers one interval and small drifts do not
    // add up.
    m_wallMark = wall;
    m_monoMark = mono;
    m_clockTimer = m_clock.callAfter(Meetings::kClockCheckEveryMs, this, [this] { checkClock(); });
    if (jumped) refresh(); // after a resume the reminder timers are off by the time asleep
}

void CalendarService::handleTap(const QString &identifier, const QVariantMap &userInfo) {
    if (userInfo.value(QStringLiteral("action")).toString() != QLatin1String("listen")) return;
    // A reminder whose meeting was forgotten, or that this object did not schedule, is ignored.
    const auto it = m_reminded.find(identifier);
    if (it == m_reminded.end()) return;
    if (onReminderTapped) onReminderTapped(it->second);
}

} // namespace pevrix
