/*
 * Gathers calendar files from two roots, the app's own calendars folder and the desktop's calendar
 * folder, and turns them into occurrences within a time window. files() lists the paths, read()
 * parses them without touching any object, and occurrences() joins the two. Changes on disk go
 * from the file watcher through a debounce timer, which renews the set of watched paths and then
 * emits changed(). The disk is scanned afresh on each call, so no file list is kept that could go
 * stale.
 */
#include "CalendarFiles.h"

#include "RegularFile.h"
#include "SystemLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QSet>

namespace pevrix {

CalendarFiles::CalendarFiles(const Paths &paths, QObject *parent)
    : QObject(parent)
    , m_paths(paths)
    , m_watcher(new QFileSystemWatcher(this)) {
    // Each new event restarts the timer, so changed() comes 300 ms after the last one: events at
    // 0, 100 and 250 ms give one signal at about 550 ms.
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

// Directory iteration has no fixed order, so our own files are sorted; the desktop's follow, by
// folder name. Linked folders are not entered.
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

// An empty but readable calendars folder counts as access; on the desktop side a readable calendar
// file is needed.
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
    // Moves the watch from the app folder to the calendars folder once that exists.
    watch();
    return made;
}

QList<CalendarOccurrence> CalendarFiles::occurrences(const QDateTime &from, const QDateTime &to) const {
    return read(files(), from, to);
}

QList<CalendarOccurrence> CalendarFiles::read(const QStringList &files, const QDateTime &from,
                                              const QDateTime &to) {
    // A bad file is read again at every refresh; runs take turns to keep its log line to one.
    static QMutex runs;
    QMutexLocker lock(&runs);
    // Lives as long as the process and is guarded by the mutex above.
    static QSet<QString> logged;
    QList<CalendarOccurrence> out;
    for (const QString &path : files) {
        QFile file(path);
        if (file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = RegularFile::readAtMost(file, kMaxFileBytes + 1); // it may have grown since
        // Reading one byte past the cap is what tells a file of exactly the cap, which is kept,
        // from a longer one.
        if (text.size() > kMaxFileBytes) continue;
        QStringList skipped;
        out += ICalendar::parse(text, from, to, {}, &skipped);
        for (const QString &what : std::as_const(skipped)) {
            const QString line =
                QStringLiteral("Calendar file %1: skipped %2, too much work").arg(path, what);
            if (!logged.contains(line)) {
                logged.insert(line);
                SystemLog::write(line);
            }
        }
    }
    return out;
}

void CalendarFiles::watch() {
    QStringList wanted;
    const QString own = calendarsFolder();
    // The app folder only until the calendars folder appears: other files change there often.
    for (const QString &dir :
         {QFileInfo(own).isDir() ? own : m_paths.appFolderPath(), desktopCalendars(m_paths)})
        if (QFileInfo(dir).isDir()) wanted << dir;
    // The watcher does not look below a folder it is given, so each subfolder is added by itself.
    for (const QString &root : {own, desktopCalendars(m_paths)}) {
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            wanted << it.next();
    }
    wanted += files();

    // Only the difference is applied, so paths still wanted keep their watch without a gap.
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
