#pragma once

#include "assistant/AssistantModel.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

namespace pevrix {

// The history screen's commands: the rows and their selection, asking about past meetings,
// opening and deleting a saved session, and the share menu with its Markdown export.
class HistoryController : public QObject {
public:
    HistoryController(AssistantModel &model, const AssistantModel::Services &services);

    void openHistory();
    History::Rows historyRows(const QString &query);
    void moveHistorySelection(int delta);
    void openHistorySelection(const QString &query);
    void askAboutMeetings(const QString &question);
    void openSession(const QUuid &id, bool transcript);
    void deleteSession(const QUuid &id);
    void share(const MeetingSession &session);

private:
    void saveMarkdown(const QString &markdown, const QString &title);
    void writeMarkdown(const QString &path, const QString &markdown);
    void watchHistoryReloads();
    void setSelectionFromReload(int row);

    AssistantModel &m_model;
    const AssistantModel::Services &m_services;
    struct {
        bool valid = false;
        QString query; // trimmed
        quint64 revision = 0;
        History::Rows rows;
    } m_historyRows;
    QUuid m_historyKept; // the selected session while the list is replaced
    // Whether the selection is the user's own (moved, clicked, typed) rather than the first row
    // the history opened on; only the user's choice follows its session across a reload.
    bool m_selectionChosen = false;
    bool m_applyingReload = false;
    bool m_watchingReloads = false;
    // The exports' writes; last, so it goes first, once they have landed.
    QThreadPool m_exports;
};

} // namespace pevrix
