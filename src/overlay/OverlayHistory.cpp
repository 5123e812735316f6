/*
 * Connects the history list, the saved session's page and its footer to the model, the store and
 * the calendar. The controls' callbacks look up the shown session at the moment of the click
 * instead of keeping a copy from the last sync. In the other direction the view's sync calls
 * syncList() and syncSession(), and calls left() once another screen has replaced the history.
 */
#include "OverlayHistory.h"

#include "assistant/AssistantModel.h"
#include "capture/CalendarService.h"
#include "overlay/HistoryList.h"
#include "overlay/OverlayView.h"
#include "overlay/SessionPage.h"
#include "overlay/SessionRules.h"
#include "store/SessionStore.h"
#include "viewkit/Modals.h"

#include <QPointer>

namespace pevrix {

OverlayHistory::OverlayHistory(OverlayView &view, AssistantModel &model, SessionStore &store,
                               CalendarService &calendar, const Parts &parts)
    : QObject(&view)
    , m_view(view)
    , m_model(model)
    , m_store(store)
    , m_calendar(calendar)
    , m_parts(parts) {
    m_parts.list->onActivate = [this](const HistoryListRows::Row &row) { activate(row); };
    m_parts.list->onRefresh = [this] { m_calendar.refresh(); };
    m_parts.page->onShare = [this] {
        if (const auto shown = shownSession()) m_model.share(shown->first);
    };
    m_parts.footer->onBack = [this] {
        if (m_view.commands.openHistory) m_view.commands.openHistory();
    };
    m_parts.footer->onToggleTranscript = [this] {
        if (const auto shown = shownSession()) m_model.openSession(shown->first.id, !shown->second);
    };
    m_parts.footer->onDelete = [this] {
        const auto shown = shownSession();
        // The queued call carries only the id, so confirmDelete() reads the session afresh.
        if (!shown) return;
        // Asked after the click has returned: the modal loop may rebuild the footer.
        QMetaObject::invokeMethod(
            this, [this, id = shown->first.id] { confirmDelete(id); }, Qt::QueuedConnection);
    };
    m_parts.footer->onResume = [this] {
        if (const auto shown = shownSession()) m_model.startListening(shown->first);
    };
}

// Empty both when the screen is not a saved session and when the store does not find its id, so
// callers need a single check for either case.
std::optional<std::pair<MeetingSession, bool>> OverlayHistory::shownSession() const {
    const OverlayScreen screen = m_model.screen();
    if (!screen.isSession()) return std::nullopt;
    std::optional<MeetingSession> session = m_store.session(screen.sessionID());
    if (!session) return std::nullopt;
    return std::pair(std::move(*session), screen.showTranscript());
}

void OverlayHistory::syncList(const QDateTime &at) {
    const QString query = m_model.question();
    const int selection = m_model.historySelection();
    // Relative times ("in 5m") follow the minute whenever something else renders the list.
    QList<QUuid> unsaved;
    for (const MeetingSession &s : m_model.unsavedSessions())
        unsaved.append(s.id);
    // Whole minutes since the epoch: seconds 119 and 120 give 1 and 2 and so rebuild the rows,
    // while 120 and 179 share a key. The selection is left out on purpose of the comparison, as
    // the else branch below passes it on by itself.
    const Key key{query, m_store.revision(), m_calendarRevision, at.toSecsSinceEpoch() / 60, unsaved};
    if (m_key != key) {
        HistoryListRows::Input in;
        in.unsaved = unsaved;
        in.query = query;
        in.rows = m_model.historyRows(query);
        in.calendarConnected = m_calendar.isConnected();
        in.upcoming = m_calendar.upcoming();
        in.selection = selection;
        in.now = at;
        m_parts.list->setRows(HistoryListRows::build(in));
        m_key = key;
    } else {
        m_parts.list->setSelection(selection);
    }
}

void OverlayHistory::syncSession(const std::optional<std::pair<MeetingSession, bool>> &session,
                                 const QDateTime &at) {
    if (!session) return;
    m_parts.page->setState({session->first, session->second, m_model.isSummarizing()}, at);
    m_parts.footer->setState(session->first.isChat(), session->second, m_model.isListening());
}

void OverlayHistory::left() {
    // With no key stored, the next syncList() differs from it whatever the query, revisions and
    // minute are, and so builds the rows.
    m_key.reset();
}

void OverlayHistory::activate(const HistoryListRows::Row &row) {
    using Kind = HistoryListRows::Row::Kind;
    switch (row.kind) {
    case Kind::Ask:
        m_model.setHistorySelection(0);
        if (m_view.commands.openHistorySelection) m_view.commands.openHistorySelection(m_model.question());
        break;
    case Kind::Session:
        // The row's own number becomes the selection before the screen changes to its session.
        m_model.setHistorySelection(row.number);
        m_model.openSession(row.session, false);
        break;
    case Kind::Meeting:
        if (m_view.commands.startListening) m_view.commands.startListening();
        break;
    case Kind::Connect:
        // The click returns at once; the folder opens and the calendars are read after it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // An empty string means there is nothing to report; any other text is shown as a
                // failure.
                if (const QString problem = m_calendar.connect(); !problem.isEmpty())
                    m_model.showFailure(problem);
            },
            Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void OverlayHistory::confirmDelete(const QUuid &id) {
    // The question was queued, so the session may be gone by now; then nothing is asked.
    const std::optional<MeetingSession> session = m_store.session(id);
    if (!session) return;
    const QPointer<OverlayHistory> self(this);
    const bool confirmed =
        m_view.modals().confirm(m_view.window(), SessionRules::deleteQuestion(session->isChat()));
    // The dialog runs its own event loop, in which this object can be destroyed. The guard is
    // tested before m_model is touched, because a member read through a dead object would be
    // invalid.
    if (!self || !confirmed) return;
    m_model.deleteSession(id);
}

} // namespace pevrix
