#pragma once

#include <QString>

namespace pevrix::SystemLog {

// One line to stderr and to syslog, prefixed "Pevrix: ". For device failures the user's
// system log should show.
void write(const QString &message);

} // namespace pevrix::SystemLog
