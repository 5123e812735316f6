/*
 * Decides what a saved session's page and footer show, from the session and a few flags. The
 * functions share no state and create no widgets, so they can be called in any order. The
 * session's summary, chat and attendees pick the texts and cases, while the flags passed in pick
 * the footer's buttons and the delete question.
 */
#include "SessionRules.h"

namespace pevrix::SessionRules {

const QString kNoNotes = QStringLiteral("No notes for this session. Show the transcript instead.");
const QString kWriting = QStringLiteral("Writing your notes\u2026");
const QString kNoTranscript = QStringLiteral("No transcript for this session.");

namespace {

// Trims the ends only: "## **Weekly sync**" gives "Weekly sync", and marks inside the line stay. A
// line made of marks alone gives an empty string.
QString trimmedHeading(const QString &line) {
    const auto strip = [](QChar c) { return c == u'#' || c == u' ' || c == u'*'; };
    qsizetype begin = 0, end = line.size();
    while (begin < end && strip(line.at(begin)))
        ++begin;
    while (end > begin && strip(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

QString notesBody(const MeetingSession &session) {
    // Splitting an empty summary still gives one empty line, so first() below has something to
    // read.
    QStringList lines = session.summary.split(u'\n');
    const QString first = trimmedHeading(lines.first());
    if (first == session.displayTitle() || first == session.title) lines.removeFirst();
    return lines.join(u'\n').trimmed();
}

ChipText secondChip(const MeetingSession &session) {
    if (session.attendees && !session.attendees->isEmpty()) {
        const QStringList &names = *session.attendees;
        const QString text = names.size() > 2 ? QStringLiteral("%1 attendees").arg(names.size())
                                              : names.join(QStringLiteral(" + "));
        return {QStringLiteral("person.2"), text};
    }
    return {session.isChat() ? QStringLiteral("bubble.left.and.bubble.right") : QStringLiteral("clock"),
            session.historyTrailing()};
}

// The order matters: an existing summary wins even while a new one is being written, and a session
// with questions but no summary shows neither placeholder.
Notes notes(const MeetingSession &session, bool isSummarizing) {
    if (!session.summary.isEmpty()) return Notes::Markdown;
    if (!session.chat.isEmpty()) return Notes::Nothing;
    return isSummarizing ? Notes::Writing : Notes::None;
}

bool questionsCaption(const MeetingSession &session) {
    return !session.chat.isEmpty() && !(session.isChat() && session.summary.isEmpty());
}

QList<FooterButton> footer(bool isChat, bool showTranscript, bool isListening) {
    using A = FooterButton::Action;
    QList<FooterButton> buttons{{A::Back, QStringLiteral("Back"), QStringLiteral("arrow.left")}};
    if (!isChat)
        buttons.append({A::ToggleTranscript,
                        showTranscript ? QStringLiteral("Show Summary") : QStringLiteral("Show Transcript"),
                        QStringLiteral("doc")});
    buttons.append({A::Remove, QStringLiteral("Delete"), QStringLiteral("trash")});
    // Resuming is left out while another session is listening.
    if (!isChat && !isListening)
        buttons.append({A::Resume, QStringLiteral("Resume session"), QStringLiteral("play.fill")});
    return buttons;
}

Modals::Question deleteQuestion(bool isChat) {
    return {isChat ? QStringLiteral("Delete this chat?") : QStringLiteral("Delete this session?"),
            QStringLiteral("It's removed from History on this computer. This can't be undone."),
            QStringLiteral("Delete")};
}

} // namespace pevrix::SessionRules
