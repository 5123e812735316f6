// The history screen's commands, asking about past meetings, and the share menu.
#include "HistoryController.h"
#include "platform/Clipboard.h"

#include "assistant/AnswerEngine.h"
#include "assistant/SessionMarkdown.h"
#include "assistant/SessionRecorder.h"
#include "capture/CalendarService.h"
#include "platform/AtomicFile.h"
#include "store/Log.h"
#include "store/SessionStore.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

namespace pevrix {

namespace {

constexpr qsizetype kKnowledgeLimit = 60000;
const QString kNoSessions = QStringLiteral("No saved sessions yet.");
const QString kAboutMeetings =
    QStringLiteral("Answer using the user's past meetings below. Cite the meeting title and date.");
const QString kCouldNotSave = QStringLiteral("Couldn't save the file: ");
const QString kCouldNotDelete = QStringLiteral("Couldn't delete the session: ");

} // namespace

HistoryController::HistoryController(AssistantModel &model, const AssistantModel::Services &services)
    : QObject(&model)
    , m_model(model)
    , m_services(services) {
    // One thread makes later exports wait for earlier ones, so two saves to the same path land in
    // the order they were asked for.
    m_exports.setMaxThreadCount(1);
}

void HistoryController::openHistory() {
    watchHistoryReloads();
    m_services.sessions.reloadInBackground();
    if (m_services.calendar) m_services.calendar->refresh();
    // Done before the flag below is cleared: the watcher takes the change signal this may send for
    // a choice of the user.
    m_model.setHistorySelection(0);
    // The first row stays selected until the user moves, whatever a reload still to come inserts.
    m_selectionChosen = false;
    // An id noted for a reload before this opening would otherwise pull the selection off the
    // first row when that reload ends.
    m_historyKept = QUuid();
    m_model.setQuestion(QString());
    m_model.setScreen(OverlayScreen::history());
}

// While the history shows, a list read from disk keeps the selection on the session the user chose.
void HistoryController::watchHistoryReloads() {
    // Connecting again at each opening would run the handlers twice per reload; the second
    // reloaded handler would find m_historyKept already taken and select row 0.
    if (m_watchingReloads) return;
    m_watchingReloads = true;
    // A change counts as the user's choice unless setSelectionFromReload is making it.
    connect(&m_model, &AssistantModel::historySelectionChanged, this, [this] {
        if (!m_applyingReload) m_selectionChosen = true;
    });
    connect(&m_services.sessions, &SessionStore::aboutToReload, this, [this] {
        // Cleared before the early return, so an id left by a reload that ended on another screen
        // is not used later.
        m_historyKept = QUuid();
        if (!m_selectionChosen || m_model.m_screen != OverlayScreen::history()) return;
        // Read now, because after the reload the same row number may mean another session.
        const History::Action selected =
            History::action(historyRows(m_model.m_question), m_model.m_historySelection, m_model.m_question);
        if (selected.kind == History::Action::Kind::OpenSession) m_historyKept = selected.session;
    });
    connect(&m_services.sessions, &SessionStore::reloaded, this, [this] {
        if (m_model.m_screen != OverlayScreen::history()) return;
        const QUuid kept = std::exchange(m_historyKept, QUuid());
        // Nothing was chosen, or the ask row was: both belong on row 0.
        if (kept.isNull()) return setSelectionFromReload(0);
        const History::Rows rows = historyRows(m_model.m_question);
        for (qsizetype i = 0; i < rows.sessions.size(); ++i)
            if (rows.sessions.at(i).id == kept) return setSelectionFromReload(int(i) + (rows.askRow ? 1 : 0));
        // The chosen session is gone: back to the first row, as when the history opened.
        m_selectionChosen = false;
        setSelectionFromReload(0);
    });
}

void HistoryController::setSelectionFromReload(int row) {
    // The change signal arrives while this flag is up, because controller and model, as child and
    // parent, share a thread and the connection is direct. A queued one would come too late and
    // count as the user's choice.
    m_applyingReload = true;
    m_model.setHistorySelection(row);
    m_applyingReload = false;
}

History::Rows HistoryController::historyRows(const QString &query) {
    const QString trimmed = History::trimmedQuery(query);
    const quint64 revision = m_services.sessions.revision();
    // The rows are reused only while both the trimmed query and the store's revision are
    // unchanged, so " plan" and "plan" share one search and a new revision brings a new one.
    if (m_historyRows.valid && m_historyRows.revision == revision && m_historyRows.query == trimmed)
        return m_historyRows.rows;
    m_historyRows.rows = History::rows(trimmed, m_services.sessions.search(trimmed));
    m_historyRows.query = trimmed;
    m_historyRows.revision = revision;
    m_historyRows.valid = true;
    return m_historyRows.rows;
}

void HistoryController::moveHistorySelection(int delta) {
    // An empty list yields no row, and the selection is left alone.
    if (const std::optional<int> row =
            History::moved(m_model.m_historySelection, delta, historyRows(m_model.m_question).count()))
        m_model.setHistorySelection(*row);
}

void HistoryController::openHistorySelection(const QString &query) {
    const History::Action action = History::action(historyRows(query), m_model.m_historySelection, query);
    switch (action.kind) {
    case History::Action::Kind::AskAboutMeetings:
        // Clearing the question cannot lose the text to ask: action carries its own copy, even
        // where query refers to the model's question.
        m_model.setQuestion(QString());
        askAboutMeetings(action.question);
        break;
    case History::Action::Kind::OpenSession:
        openSession(action.session, false);
        break;
    case History::Action::Kind::Nothing:
        break;
    }
}

void HistoryController::askAboutMeetings(const QString &question) {
    const QString block = m_services.sessions.knowledgeBlock(kKnowledgeLimit);
    if (block.isEmpty()) return m_model.setStatus(kNoSessions, true);
    m_model.run(question, question, kAboutMeetings + u'\n' + block, false, false);
}

void HistoryController::openSession(const QUuid &id, bool transcript) {
    m_model.setQuestion(QString());
    m_model.setScreen(OverlayScreen::session(id, transcript));
}

void HistoryController::deleteSession(const QUuid &id) {
    // First, so nothing of it is written after its file is gone.
    m_model.m_recorder->forgetSession(id);
    const SessionStore::Removal removal = m_services.sessions.deleteSession(id);
    // The entry stays, and so does everything that holds the session.
    if (!removal.ok()) return m_model.setStatus(kCouldNotDelete + removal.error, true);
    m_model.m_answers->forgetChat(id);
    openHistory();
}

void HistoryController::share(const MeetingSession &session) {
    // Rendered before the menu shows, so both items use the session as it was when shared, and
    // neither needs the reference later.
    const QString text = SessionMarkdown::text(session);
    const QString title = session.displayTitle();
    // ClosureMenu keeps the items until the next pop, possibly longer than this controller lives,
    // so each checks self first.
    const QPointer<HistoryController> self(this);
    ClosureMenu::pop({{QStringLiteral("Copy as Markdown"),
                       [self, text] {
                           if (!self) return;
                           Clipboard::putText(text);
                       }},
                      {QStringLiteral("Save as Markdown\u2026"),
                       [self, text, title] {
                           if (self) self->saveMarkdown(text, title);
                       }}},
                     m_model.presentMenu);
}

void HistoryController::saveMarkdown(const QString &text, const QString &title) {
    if (!m_model.onChooseMarkdownFile) return;
    const QPointer<HistoryController> self(this);
    // The path may arrive after the controller is gone, and an empty one writes nothing.
    m_model.onChooseMarkdownFile(History::markdownFileName(title), [self, text](const QString &path) {
        if (self && !path.isEmpty()) self->writeMarkdown(path, text);
    });
}

// A durable write waits for the disk: off the GUI thread, the exports one at a time.
void HistoryController::writeMarkdown(const QString &path, const QString &text) {
    auto *watcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture, so an export that finishes at once is still reported.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A cancelled future finishes without a result, and result() may be read only when there
        // is one.
        const QString error = watcher->future().resultCount() > 0 ? watcher->result() : QString();
        if (error.isEmpty()) return;
        // Silence here would leave the user believing the file is there.
        Log::write(QStringLiteral("markdown not saved: ") + error);
        m_model.setStatus(kCouldNotSave + error, true);
    });
    watcher->setFuture(
        QtConcurrent::run(&m_exports, [path, bytes = text.toUtf8(), write = m_model.writeExport] {
            return write ? write(path, bytes) : AtomicFile::write(path, bytes).error;
        }));
}

} // namespace pevrix
