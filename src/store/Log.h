#pragma once

#include <QDateTime>
#include <QString>

namespace pevrix::Log {

// The file the lines written from now on go to (the program's: its Paths' logFile()). Until it is
// set, and while it is empty, lines are dropped: no run writes into a profile it was not given.
void setFile(const QString &path);
QString file();

// Appends "<UTC time> <message>" as one line to the diagnostic log. Returns at once; a writer
// thread does the file work, and failures are silent. Control characters inside the message are
// escaped so one call is always one line.
void write(const QString &message);

// Blocks until every line written so far has reached the file (tests, and the exit path).
void flush();

// The line as it is written, without the line feed.
QString formatLine(const QDateTime &utc, const QString &message);

} // namespace pevrix::Log
