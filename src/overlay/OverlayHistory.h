#pragma once

#include "overlay/HistoryListRows.h"
#include "store/MeetingSession.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>
#include <optional>
#include <utility>

namespace pevrix {

class AssistantModel;
class CalendarService;
class HistoryList;
class OverlayView;
class SessionFooter;
class SessionPage;
class SessionStore;

// The overlay's history and saved-session screens: the history's rows, built from the model, the
// saved sessions and the calendar, the saved session's page and footer, and what their controls
// do through the view's commands.
class OverlayHistory : public QObject {
public:
    struct Parts {
        HistoryList *list;
        SessionPage *page;
        SessionFooter *footer;
    };
    OverlayHistory(OverlayView &view, AssistantModel &model, SessionStore &store, CalendarService &calendar,
                   const Parts &parts);

    // The saved session the screen shows, and whether its transcript shows.
    std::optional<std::pair<MeetingSession, bool>> shownSession() const;

    // Brings the history's rows to the model; rows are rebuilt only when what they show changed.
    void syncList(const QDateTime &at);
    void syncSession(const std::optional<std::pair<MeetingSession, bool>> &session, const QDateTime &at);
    // The history screen was left: it is built anew when it returns.
    void left();
    // The calendar's meetings changed.
    void calendarChanged() { ++m_calendarRevision; }

private:
    void activate(const HistoryListRows::Row &row);
    void confirmDelete(const QUuid &id);

    OverlayView &m_view;
    AssistantModel &m_model;
    SessionStore &m_store;
    CalendarService &m_calendar;
    Parts m_parts;
    // What the rows were last built from; a change of selection alone only repaints.
    struct Key {
        QString query;
        quint64 store = 0, calendar = 0;
        qint64 minute = 0;
        QList<QUuid> unsaved;
        bool operator==(const Key &) const = default;
    };
    std::optional<Key> m_key;
    quint64 m_calendarRevision = 0;
};

} // namespace pevrix
