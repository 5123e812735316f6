/*
 * Words and delivers the last notice about sessions that could not be saved: tell() logs their
 * ids, then shows the sentence from text() as a notification.
 */
#include "UnsavedAtQuit.h"

#include "platform/Notifier.h"
#include "store/Log.h"

#include <QUuid>

namespace pevrix::UnsavedAtQuit {

QString text(const QList<MeetingSession> &unsaved) {
    if (unsaved.size() == 1)
        return QStringLiteral("\u201c") + unsaved.first().displayTitle() +
               QStringLiteral("\u201d couldn't be saved before Pevrix quit.");
    return QString::number(unsaved.size()) +
           QStringLiteral(" sessions couldn't be saved before Pevrix quit.");
}

void tell(Notifier &notifier, const QList<MeetingSession> &unsaved) {
    // Keeps text() from ever announcing "0 sessions" here.
    if (unsaved.isEmpty()) return;
    // Logged before the notification is tried, so the ids are on record even if showing it fails.
    for (const MeetingSession &s : unsaved)
        Log::write(QStringLiteral("not saved at quit: ") + s.id.toString(QUuid::WithoutBraces));
    Notifier::Request request;
    request.identifier = QStringLiteral("unsaved-sessions");
    request.title = QStringLiteral("Pevrix");
    request.body = text(unsaved);
    if (!notifier.showNow(request, 2000)) Log::write(QStringLiteral("unsaved sessions: no notification"));
}

} // namespace pevrix::UnsavedAtQuit
