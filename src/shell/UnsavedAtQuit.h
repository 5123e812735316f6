#pragma once

#include "store/MeetingSession.h"

#include <QList>
#include <QString>

namespace pevrix {

class Notifier;

// Sessions the disk still refused when the program ended: the user hears of it, since no status
// line is left to show it.
namespace UnsavedAtQuit {

// "“Title” couldn't be saved before Pevrix quit." or "N sessions couldn't be saved …".
QString text(const QList<MeetingSession> &unsaved);
// Logs each session and shows the notice at once (the event loop has ended); nothing when all
// were saved.
void tell(Notifier &notifier, const QList<MeetingSession> &unsaved);

} // namespace UnsavedAtQuit

} // namespace pevrix
