#pragma once

#include "capture/CalendarService.h"
#include "store/MeetingSession.h"
#include "store/TranscriptLine.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of a live transcript and its session, as pure functions of their inputs: the
// duplicate filter, the insertion in time order, the transcription prompt, translation and
// automatic-answer gating, the meeting notes and the calendar auto-start window.
namespace pevrix::TranscriptRules {

inline const QString kYou = QStringLiteral("You");
inline const QString kThem = QStringLiteral("Them");

constexpr qint64 kDuplicateWindowSecs = 30;
constexpr double kEchoOverlap = 0.7;
constexpr double kRepeatOverlap = 0.9;
constexpr qsizetype kRepeatMaxWords = 12;
constexpr qsizetype kContextLines = 3;
constexpr qsizetype kContextChars = 200;
constexpr qint64 kSuggestionGapMs = 20000;
constexpr qsizetype kNotesTranscriptChars = 60000;
constexpr qsizetype kNotesTitleChars = 80;
constexpr qint64 kAutoStartBeforeSecs = 180; // a meeting that began up to this long ago
constexpr qint64 kAutoStartAheadSecs = 30;   // or begins within this

// Lower-cased runs of word characters (letters, marks, numbers), repeats kept.
QStringList words(const QString &text);

// Why a new text of `speaker` spoken at `time` should not become a line next to `lines` (in time
// order): "empty", "echo of <other speaker>" or "repeat"; nothing to keep it. Looks only at the
// lines within 30 s before it, walking back from the newest.
std::optional<QString> duplicateReason(const QList<TranscriptLine> &lines, const QString &text,
                                       const QString &speaker, const QDateTime &time);

// Where a line spoken at `time` goes: after every line not later than it. Walks from the end, so
// a line in order costs one comparison.
qsizetype insertionIndex(const QList<TranscriptLine> &lines, const QDateTime &time);

// Whether the language mode keeps Arabic-script results ("ur", "ar", "auto").
bool acceptsArabic(const QString &mode);
// The texts of the last three lines, Arabic-script ones left out unless accepted, joined by
// spaces, cut to the last 200 characters.
QString context(const QList<TranscriptLine> &lines, bool arabicAccepted);
// The hint and the context, the empty ones left out, on two lines.
QString prompt(const QString &hint, const QString &context);

// Whether `text` needs no translation into `language` (a `translationLanguages` code).
bool alreadyIn(const QString &text, const QString &language);
bool looksLikeQuestion(const QString &text);

// Whether a new line asks for an automatic answer; `sinceLastMs` is absent before the first one.
bool wantsAutoAnswer(const QString &speaker, bool autoSuggest, bool busy, std::optional<qint64> sinceLastMs,
                     const QString &text);
QString autoAnswerRequest(const QString &text);

// The clock of a resumed session: the seconds it was listened, else whole seconds from its start to
// its end, or to `now` while it has none; an end before the start shows 0.
int resumedElapsed(const MeetingSession &session, const QDateTime &now);

// The notes request for a stopped session.
QString notesRequest(const QString &transcriptText, const QString &answerLanguage);
struct Notes {
    QString title; // the first line without heading marks, at most 80 characters
    QString summary;
};
Notes parseNotes(const QString &answer);

// What auto-start remembers a meeting by: its occurrence id when the event has a UID, else its
// start and title (an event without a UID gets a fresh id at every refresh).
QString meetingKey(const CalendarService::Upcoming &meeting);
// The first meeting of `upcoming` starting within [now − 180 s, now + 30 s] whose key is not in
// `started`, or nothing.
std::optional<CalendarService::Upcoming> meetingToStart(const QList<CalendarService::Upcoming> &upcoming,
                                                        const QDateTime &now, const QSet<QString> &started);

} // namespace pevrix::TranscriptRules
