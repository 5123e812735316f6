// The history screen's commands, asking about past meetings, and the share menu.
#include "AssistantModel.h"
#include "platform/Clipboard.h"

#include "assistant/SessionMarkdown.h"
#include "capture/CalendarService.h"
#include "platform/AtomicFile.h"
#include "store/Log.h"
#include "store/SessionStore.h"

#include <QPointer>

namespace pevrix {

namespace {

// Handed to knowledgeBlock as the bound on how much of the past meetings goes into one request.
constexpr qsizetype kKnowledgeLimit = 60000;
const QString kNoSessions = QStringLiteral("No saved sessions yet.");
const QString kAboutMeetings =
    QStringLiteral("Answer using the user's past meetings below. Cite the meeting title and date.");
const QString kCouldNotSave = QStringLiteral("Couldn't save the file: ");
const QString kCouldNotDelete = QStringLiteral("Couldn't delete the session: ");

} // namespace

// The watcher is connected before the reload is asked for, so the reload's signals find it
// listening. Selection and question are reset before the screen changes, so the history appears
// with its first row selected and no search text.
void AssistantModel::openHistory() {
    watchHistoryReloads();
    m_services.sessions.reloadInBackground();
    if (m_services.calendar) m_services.calendar->refresh();
    setHistorySelection(0);
    setQuestion(QString());
    setScreen(OverlayScreen::history());
}

// While the history shows, a list read from disk keeps the selection on the session it was on.
void AssistantModel::watchHistoryReloads() {
    // openHistory calls this at every opening, but the connections may be made only once. A second
    // reloaded handler would run after the first had taken m_historyKept, find it null and put the
    // selection back on row 0.
    if (m_watchingReloads) return;
    m_watchingReloads = true;
    connect(&m_services.sessions, &SessionStore::aboutToReload, this, [this] {
        m_historyKept = QUuid();
        if (m_screen != OverlayScreen::history()) return;
        // Must be worked out here, while the row number still refers to the list about to be
        // replaced. On the ask row no session is kept, and the selection goes to row 0 afterwards.
        const History::Action selected =
            History::action(historyRows(m_question), m_historySelection, m_question);
        if (selected.kind == History::Action::Kind::openSession) m_historyKept = selected.session;
    });
    connect(&m_services.sessions, &SessionStore::reloaded, this, [this] {
        if (m_screen != OverlayScreen::history()) return;
        // Taken and cleared in one step, so the id serves a single reload.
        const QUuid kept = std::exchange(m_historyKept, QUuid());
        const History::Rows rows = historyRows(m_question);
        int row = 0;
        if (!kept.isNull()) {
            for (qsizetype i = 0; i < rows.sessions.size(); ++i)
                if (rows.sessions.at(i).id == kept) {
                    // Row numbers count the ask row: a session at index 2 is row 3 while a search
                    // text is typed and row 2 without one. A session no longer listed leaves row
                    // at 0.
                    row = int(i) + (rows.askRow ? 1 : 0);
                    break;
                }
        }
        setHistorySelection(row);
    });
}

// Keeps the rows of the latest query only. They are rebuilt when the trimmed query or the store's
// revision differs, so key presses and reload handlers can ask again without a new search. The
// valid flag tells a cache not yet filled from one filled for the empty query.
History::Rows AssistantModel::historyRows(const QString &query) {
    const QString trimmed = History::trimmedQuery(query);
    const quint64 revision = m_services.sessions.revision();
    if (m_historyRows.valid && m_historyRows.revision == revision && m_historyRows.query == trimmed)
        return m_historyRows.rows;
    m_historyRows.rows = History::rows(trimmed, m_services.sessions.search(trimmed));
    m_historyRows.query = trimmed;
    m_historyRows.revision = revision;
    m_historyRows.valid = true;
    return m_historyRows.rows;
}

void AssistantModel::moveHistorySelection(int delta) {
    if (const std::optional<int> row =
            History::moved(m_historySelection, delta, historyRows(m_question).count()))
        setHistorySelection(*row);
}

void AssistantModel::openHistorySelection(const QString &query) {
    const History::Action action = History::action(historyRows(query), m_historySelection, query);
    switch (action.kind) {
    case History::Action::Kind::askAboutMeetings:
        // The question is held by value in action, so it survives this even if query refers to
        // m_question itself.
        setQuestion(QString());
        askAboutMeetings(action.question);
        break;
    case History::Action::Kind::openSession:
        openSession(action.session, false);
        break;
    case History::Action::Kind::nothing:
        break;
    }
}

void AssistantModel::askAboutMeetings(const QString &question) {
    const QString block = m_services.sessions.knowledgeBlock(kKnowledgeLimit);
    if (block.isEmpty()) return setStatus(kNoSessions, true);
    run(question, question, kAboutMeetings + u'\n' + block, false, false);
}

void AssistantModel::openSession(const QUuid &id, bool transcript) {
    setQuestion(QString());
    setScreen(OverlayScreen::session(id, transcript));
}

void AssistantModel::deleteSession(const QUuid &id) {
    // First, so nothing of it is written after its file is gone.
    forgetSession(id);
    const SessionStore::Removal removal = m_services.sessions.deleteSession(id);
    // The entry stays, and so does everything that holds the session.
    if (!removal.ok()) return setStatus(kCouldNotDelete + removal.error, true);
    // Later answers start a new saved chat rather than writing this one back.
    if (m_chatSessionID == id) m_chatSessionID.reset();
    openHistory();
}

QString AssistantModel::markdown(const MeetingSession &session) {
    return SessionMarkdown::text(session);
}

void AssistantModel::share(const MeetingSession &session) {
    // Built before the menu opens and captured by value, because the items can run after share()
    // has returned, when session may be gone.
    const QString text = markdown(session);
    const QString title = session.displayTitle();
    const QPointer<AssistantModel> self(this);
    ClosureMenu::pop({{QStringLiteral("Copy as Markdown"),
                       [self, text] {
                           if (!self) return;
                           Clipboard::putText(text);
                       }},
                      {QStringLiteral("Save as Markdown\u2026"),
                       [self, text, title] {
                           if (self) self->saveMarkdown(text, title);
                       }}},
                     presentMenu);
}

void AssistantModel::saveMarkdown(const QString &text, const QString &title) {
    if (!onChooseMarkdownFile) return;
    const QPointer<AssistantModel> self(this);
    // The path may come back later, so the text travels in the callback and the model is checked
    // for first. An empty path writes nothing.
    onChooseMarkdownFile(History::markdownFileName(title), [self, text](const QString &path) {
        if (self && !path.isEmpty()) self->writeMarkdown(path, text);
    });
}

void AssistantModel::writeMarkdown(const QString &path, const QString &text) {
    const AtomicFile::Result written = AtomicFile::write(path, text.toUtf8());
    if (written) return;
    // Silence here would leave the user believing the file is there.
    Log::write(QStringLiteral("markdown not saved: ") + written.error);
    setStatus(kCouldNotSave + written.error, true);
}

} // namespace pevrix
