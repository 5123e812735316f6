/*
 * Turns files that could not be read into desktop notices naming the folder where they were kept.
 * The constructor connects to the stores' signals first and then asks each store directly, so a
 * file found before this object existed and one found later both end in tell(). The take functions
 * drain a store's list and pick the wording, while the static text functions only build strings
 * and touch no state. The services are held by reference, so they have to outlive this object.
 */
#include "DamagedFileNotices.h"

#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "service/Account.h"
#include "store/Log.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace pevrix {

namespace {

// Gives the folder without the file name, in the platform's separators: /home/a/modes.json becomes
// /home/a.
QString folderOf(const QString &path) {
    return QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

} // namespace

// Expects a count of at least 1; takeSessions() returns early on an empty list, so "0 sessions" is
// never shown. Each arg() fills the lowest-numbered marker left, so count has to come before
// folder. The folder goes in last and is not scanned again, so a path that happens to contain %1
// stays intact.
QString DamagedFileNotices::sessionsText(qsizetype count, const QString &folder) {
    if (count == 1) return QStringLiteral("1 session could not be read; it was kept in %1.").arg(folder);
    return QStringLiteral("%1 sessions could not be read; they were kept in %2.").arg(count).arg(folder);
}

// With moved false the folder is where the unreadable file still lies; the constructor alone asks
// for that form, after the move failed.
QString DamagedFileNotices::preferencesText(const QString &folder, bool moved) {
    if (moved)
        return QStringLiteral(
                   "Your settings could not be read, so Pevrix starts afresh; the old file was kept "
                   "in %1.")
            .arg(folder);
    return QStringLiteral("Your settings could not be read, so Pevrix starts afresh for this run; the file "
                          "stays in %1.")
        .arg(folder);
}

QString DamagedFileNotices::modesText(const QString &folder) {
    return QStringLiteral("Your modes could not be read, so General is in use; modes.json was kept in %1.")
        .arg(folder);
}

// The caller passes the sign-in state as it is when the notice is made, so the same damaged file
// can lead to either sentence.
QString DamagedFileNotices::signInText(const QString &folder, bool signedIn) {
    if (signedIn)
        return QStringLiteral("Your sign-in details could not be read; you're still signed in, and the old "
                              "file was kept in %1.")
            .arg(folder);
    return QStringLiteral("Your sign-in details could not be read, so you were signed out; the old file was "
                          "kept in %1.")
        .arg(folder);
}

DamagedFileNotices::DamagedFileNotices(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services) {
    // The preferences may be moved on a writer's thread; the others answer on this one.
    connect(&m_services.prefs, &PreferencesStore::setAsideFound, this, &DamagedFileNotices::takePreferences,
            Qt::QueuedConnection);
    connect(&m_services.account, &Account::setAsideFound, this, &DamagedFileNotices::takeSignIn);
    connect(&m_services.sessions, &SessionStore::setAsideFound, this, &DamagedFileNotices::takeSessions);

    // Left in place, unreadable preferences would be found, and told, at every start.
    const QString stuck = m_services.prefs.setAsideUnreadable();
    if (!stuck.isEmpty()) {
        Log::write(QStringLiteral("preferences could not be read nor moved aside (") + stuck +
                   QStringLiteral("); the settings start afresh for this run: ") +
                   m_services.prefs.filePath());
        tell(QStringLiteral("damaged-preferences"),
             preferencesText(folderOf(m_services.prefs.filePath()), false));
    }
    // The preferences signal is queued and would reach its slot only once the event loop runs;
    // this direct call reports a file that has just been moved without waiting for that.
    takePreferences();
    // modes.json stays where it is while it can't be read: told once per run.
    if (const QString modes = m_services.modes.unreadableFile(); !modes.isEmpty())
        tell(QStringLiteral("damaged-modes"), modesText(folderOf(modes)));
    takeSignIn();
    takeSessions();
}

void DamagedFileNotices::takePreferences() {
    for (const QString &path : m_services.prefs.takeSetAside()) {
        Log::write(
            QStringLiteral("preferences could not be read; the settings start afresh and the old file was "
                           "moved to ") +
            path);
        tell(QStringLiteral("damaged-preferences"), preferencesText(folderOf(path), true));
    }
}

void DamagedFileNotices::takeSignIn() {
    // One notice per path, and isSignedIn() is asked again for each.
    for (const QString &path : m_services.account.takeSetAside())
        tell(QStringLiteral("damaged-sign-in"), signInText(folderOf(path), m_services.account.isSignedIn()));
}

// A whole batch makes a single notice: three paths give "3 sessions could not be read". The folder
// is taken from the first path, so the list must be known to be non-empty before paths[0] is read.
void DamagedFileNotices::takeSessions() {
    const QStringList paths = m_services.sessions.takeSetAside();
    if (!paths.isEmpty())
        tell(QStringLiteral("damaged-sessions"), sessionsText(paths.size(), folderOf(paths[0])));
}

void DamagedFileNotices::tell(const QString &identifier, const QString &body) {
    Notifier::Request request;
    // Its own identifier each time, so a later notice never takes the place of one still shown.
    request.identifier = identifier + QLatin1Char('-') + QString::number(++m_told);
    request.title = QStringLiteral("Pevrix");
    request.body = body;
    // Without a notification service the notice is dropped; the log already names the file.
    QPointer<Notifier> notifier(&m_services.notifier);
    // The answer may come after this function has returned, so the request is captured by value
    // and the notifier through a QPointer, which turns null if the notifier is destroyed first.
    m_services.notifier.requestAuthorization(this, [notifier, request](bool granted) {
        if (!notifier) return;
        if (!granted) {
            Log::write(QStringLiteral("no notification service; not shown: ") + request.body);
            return;
        }
        notifier->add(request, QDateTime::currentDateTime());
    });
}

} // namespace pevrix
