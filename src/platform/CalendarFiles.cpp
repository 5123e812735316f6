#include "CalendarFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimeZone>
#include <libical/ical.h>

namespace pevrix {

namespace {

QString tzidOf(icalproperty *prop) {
    icalparameter *param = prop ? icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER) : nullptr;
    return param ? QString::fromUtf8(icalparameter_get_tzid(param)) : QString();
}

QDateTime localFields(const icaltimetype &t, const QTimeZone &zone) {
    const QDate date(t.year, t.month, t.day);
    const QTime time = t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second);
    return zone.isValid() ? QDateTime(date, time, zone) : QDateTime(date, time, Qt::LocalTime);
}

// The instant of an iCalendar time. Zones come from the file's VTIMEZONE or the system's
// zone database; dates and floating times are local.
QDateTime instant(const icaltimetype &t, const QString &tzid) {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return {};
    if (t.is_date) return localFields(t, {}).toUTC();
    if (t.zone) return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, t.zone), Qt::UTC);
    return localFields(t, tzid.isEmpty() ? QTimeZone() : QTimeZone(tzid.toUtf8())).toUTC();
}

// `utc` written in the zone (and kind) of `like`, as a recurrence iterator wants it.
icaltimetype sameZoneAs(const QDateTime &utc, const icaltimetype &like, const QString &tzid) {
    if (like.zone) return icaltime_from_timet_with_zone(utc.toSecsSinceEpoch(), like.is_date, like.zone);
    const QTimeZone zone = tzid.isEmpty() ? QTimeZone() : QTimeZone(tzid.toUtf8());
    const QDateTime local = zone.isValid() ? utc.toTimeZone(zone) : utc.toLocalTime();
    icaltimetype t = like;
    t.year = local.date().year();
    t.month = local.date().month();
    t.day = local.date().day();
    if (!t.is_date) {
        t.hour = local.time().hour();
        t.minute = local.time().minute();
        t.second = local.time().second();
    }
    return t;
}

struct Override {
    QString uid;
    qint64 at;
    bool operator==(const Override &) const = default;
};
size_t qHash(const Override &o, size_t seed = 0) {
    return qHashMulti(seed, o.uid, o.at);
}

class EventReader {
public:
    EventReader(const QDateTime &from, const QDateTime &to, QList<CalendarOccurrence> &out)
        : m_from(from)
        , m_to(to)
        , m_out(out) {}

    void read(icalcomponent *calendar) {
        // An occurrence moved or cancelled by a RECURRENCE-ID stands in for the rule's own.
        for (auto *ev = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); ev;
             ev = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            icalproperty *rid = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY);
            if (!rid) continue;
            const QDateTime at = instant(icalproperty_get_recurrenceid(rid), tzidOf(rid));
            if (at.isValid()) m_overrides.insert({uid(ev), at.toMSecsSinceEpoch()});
        }
        for (auto *ev = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); ev;
             ev = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
            readEvent(ev);
    }

private:
    static QString uid(icalcomponent *ev) { return QString::fromUtf8(icalcomponent_get_uid(ev)); }

    void readEvent(icalcomponent *ev) {
        if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED) return;
        icalproperty *startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
        if (!startProp) return;
        const QString tzid = tzidOf(startProp);
        const icaltimetype dtstart = icalcomponent_get_dtstart(ev);
        const QDateTime start = instant(dtstart, tzid);
        if (!start.isValid()) return;

        CalendarOccurrence base;
        base.uid = uid(ev);
        if (icalproperty *summary = icalcomponent_get_first_property(ev, ICAL_SUMMARY_PROPERTY))
            base.title = QString::fromUtf8(icalproperty_get_summary(summary));
        base.allDay = dtstart.is_date;
        for (auto *a = icalcomponent_get_first_property(ev, ICAL_ATTENDEE_PROPERTY); a;
             a = icalcomponent_get_next_property(ev, ICAL_ATTENDEE_PROPERTY)) {
            icalparameter *cn = icalproperty_get_first_parameter(a, ICAL_CN_PARAMETER);
            const QString name = cn ? QString::fromUtf8(icalparameter_get_cn(cn)).trimmed() : QString();
            if (!name.isEmpty()) base.attendees << name;
        }

        // Length: elapsed seconds, or whole days for an all-day event.
        const icaltimetype dtend = icalcomponent_get_dtend(ev);
        QDateTime end =
            icaltime_is_null_time(dtend)
                ? QDateTime()
                : instant(dtend, tzidOf(icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)));
        if (!end.isValid() || end < start) end = base.allDay ? start.toLocalTime().addDays(1).toUTC() : start;
        const qint64 seconds = start.secsTo(end);
        const qint64 days = start.toLocalTime().date().daysTo(end.toLocalTime().date());
        const auto endOf = [&](const QDateTime &s) {
            return base.allDay ? s.toLocalTime().addDays(days).toUTC() : s.addSecs(seconds);
        };

        icalproperty *ruleProp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        const bool isOverride = icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (!ruleProp || isOverride) {
            keep(base, start, end);
            return;
        }

        QSet<qint64> excluded;
        for (auto *x = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); x;
             x = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
            const QDateTime at = instant(icalproperty_get_exdate(x), tzidOf(x));
            if (at.isValid()) excluded.insert(at.toMSecsSinceEpoch());
        }

        const icalrecurrencetype rule = icalproperty_get_rrule(ruleProp);
        icalrecur_iterator *it = icalrecur_iterator_new(rule, dtstart);
        if (!it) {
            keep(base, start, end);
            return;
        }
        // Skip ahead to the window; a rule with COUNT has to be walked from its start.
        if (rule.count == 0 && start.addSecs(seconds) < m_from)
            icalrecur_iterator_set_start(it, sameZoneAs(m_from.addSecs(-seconds), dtstart, tzid));
        for (int n = 0; n < CalendarFiles::kMaxOccurrencesPerEvent; ++n) {
            const icaltimetype t = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(t)) break;
            const QDateTime s = instant(t, tzid);
            if (!s.isValid() || s > m_to) break;
            const qint64 key = s.toMSecsSinceEpoch();
            if (excluded.contains(key) || m_overrides.contains({base.uid, key})) continue;
            keep(base, s, endOf(s));
        }
        icalrecur_iterator_free(it);
    }

    void keep(CalendarOccurrence base, const QDateTime &start, const QDateTime &end) {
        if (start > m_to || end < m_from) return;
        base.start = start;
        base.end = end;
        m_out << base;
    }

    const QDateTime m_from, m_to;
    QList<CalendarOccurrence> &m_out;
    QSet<Override> m_overrides;
};

} // namespace

CalendarFiles::CalendarFiles(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_paths(paths)
    , m_watcher(new QFileSystemWatcher(this)) {
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(300);
    QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_debounce,
                     qOverload<>(&QTimer::start));
    QObject::connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_debounce, qOverload<>(&QTimer::start));
    QObject::connect(&m_debounce, &QTimer::timeout, this, [this] {
        watch(); // editors replace files, and new folders appear
        emit changed();
    });
    watch();
}

CalendarFiles::~CalendarFiles() = default;

QString CalendarFiles::calendarsFolder() const {
    return m_paths.appFolderPath() + "/calendars";
}

namespace {
QString desktopCalendars(const Paths &paths) {
    return paths.dataHome() + "/evolution/calendar";
}
} // namespace

QStringList CalendarFiles::files() const {
    QStringList own;
    QDirIterator it(calendarsFolder(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        own << it.next();
    own.sort();
    const QDir desktop(desktopCalendars(m_paths));
    for (const QString &sub : desktop.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString file = desktop.filePath(sub + "/calendar.ics");
        if (QFileInfo(file).isFile()) own << file;
    }
    return own;
}

bool CalendarFiles::hasAccess() const {
    const QFileInfo folder(calendarsFolder());
    if (folder.isDir() && folder.isReadable()) return true;
    const QDir desktop(desktopCalendars(m_paths));
    for (const QString &sub : desktop.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(desktop.filePath(sub + "/calendar.ics")).isReadable()) return true;
    return false;
}

bool CalendarFiles::createFolder() {
    const bool made = QDir().mkpath(calendarsFolder());
    watch();
    return made;
}

QList<CalendarOccurrence> CalendarFiles::occurrences(const QDateTime &from, const QDateTime &to) const {
    return read(files(), from, to);
}

QList<CalendarOccurrence> CalendarFiles::read(const QStringList &files, const QDateTime &from,
                                              const QDateTime &to) {
    QList<CalendarOccurrence> out;
    for (const QString &path : files) {
        QFile file(path);
        if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = file.read(kMaxFileBytes + 1); // it may have grown since
        if (text.size() > kMaxFileBytes) continue;
        out += parse(text, from, to);
    }
    return out;
}

QList<CalendarOccurrence> CalendarFiles::parse(const QByteArray &text, const QDateTime &from,
                                               const QDateTime &to) {
    icalerror_set_errors_are_fatal(0);
    QList<CalendarOccurrence> out;
    icalcomponent *root = icalparser_parse_string(text.constData());
    if (!root) return out;
    EventReader reader(from.toUTC(), to.toUTC(), out);
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        reader.read(root);
    } else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (auto *cal = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); cal;
             cal = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            reader.read(cal);
    }
    icalcomponent_free(root);
    return out;
}

void CalendarFiles::watch() {
    QStringList wanted;
    const QString own = calendarsFolder();
    // The app folder only until the calendars folder appears: other files change there often.
    for (const QString &dir :
         {QFileInfo(own).isDir() ? own : m_paths.appFolderPath(), desktopCalendars(m_paths)})
        if (QFileInfo(dir).isDir()) wanted << dir;
    for (const QString &root : {own, desktopCalendars(m_paths)}) {
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            wanted << it.next();
    }
    wanted += files();

    const QStringList watched = m_watcher->directories() + m_watcher->files();
    QStringList stale, fresh;
    for (const QString &p : watched)
        if (!wanted.contains(p)) stale << p;
    for (const QString &p : wanted)
        if (!watched.contains(p)) fresh << p;
    if (!stale.isEmpty()) m_watcher->removePaths(stale);
    if (!fresh.isEmpty()) m_watcher->addPaths(fresh);
}

} // namespace pevrix
