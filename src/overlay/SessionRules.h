#pragma once

#include "store/MeetingSession.h"
#include "viewkit/Modals.h"

#include <QList>
#include <QString>

namespace pevrix {

// The saved-session page's decisions as pure functions; the page and its footer only draw them.
namespace SessionRules {

// The notes as the page shows them: the summary without a first line that only repeats the
// session's title (after "#", spaces and "*" are trimmed from its ends).
QString notesBody(const MeetingSession &session);

struct ChipText {
    QString icon, text;
    bool operator==(const ChipText &) const = default;
};
// The chip beside the date: the attendees ("Ann", "Ann + Bo", "3 attendees") when there are any,
// else the question count of a chat or the length of a meeting.
ChipText secondChip(const MeetingSession &session);

// What the notes part shows.
enum class Notes { Markdown, Nothing, Writing, None };
Notes notes(const MeetingSession &session, bool isSummarizing);
// Whether the questions get their "Questions" caption: not for a chat without notes.
bool questionsCaption(const MeetingSession &session);

struct FooterButton {
    enum class Action { Back, ToggleTranscript, Remove, Resume };
    Action action;
    QString title, icon;
    bool operator==(const FooterButton &) const = default;
};
QList<FooterButton> footer(bool isChat, bool showTranscript, bool isListening);

// The confirmation before a saved session or chat is deleted.
Modals::Question deleteQuestion(bool isChat);

extern const QString kNoNotes;
extern const QString kWriting;
extern const QString kNoTranscript;

} // namespace SessionRules
} // namespace pevrix
