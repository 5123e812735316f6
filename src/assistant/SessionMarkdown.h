#pragma once

#include "store/MeetingSession.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

// A saved session as Markdown, for the clipboard and for files: heading, date, notes, questions
// and transcript. Dates and times are local, in the given locale's words.
namespace pevrix::SessionMarkdown {

QString text(const MeetingSession &session, const QLocale &locale = QLocale());

// The session's date: the long date without the weekday and with short month names, ", " and
// the short time ("Dec 16, 2026, 3:04 PM").
QString dateText(const QDateTime &at, const QLocale &locale = QLocale());
// The formats behind the texts: of the date line, and of a transcript line's time (the long
// time without its zone, "3:04:05 PM").
QString dateFormat(const QLocale &locale);
QString lineTimeFormat(const QLocale &locale);

} // namespace pevrix::SessionMarkdown
