#pragma once

#include "assistant/AssistantModel.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace pevrix {

struct SavedTurn;
struct ScreenshotResult;

// The answers of the overlay: one answer at a time from the question to the stored exchange, with
// the screen's picture and text, and the double check of a strict answer. Writes the façade's
// turns, status and busy state; answers given outside a session gather in one saved chat.
class AnswerEngine : public QObject {
public:
    AnswerEngine(AssistantModel &model, const AssistantModel::Services &services);
    ~AnswerEngine() override;

    void ask(const QString &question);
    void runQuickAction(QuickAction action);
    void stopAnswer();
    void run(const QString &display, const QString &request, const std::optional<QString> &extraContext,
             std::optional<bool> screenshot, bool fresh);
    // A new chat: the saved chat is forgotten and the running answer cancelled.
    void reset();
    // The saved session with this id was deleted: later answers start a new saved chat rather than
    // writing this one back.
    void forgetChat(const QUuid &id);

private:
    struct AnswerRun;
    using RunPtr = std::shared_ptr<AnswerRun>;
    bool isCurrent(const RunPtr &run) const;
    void cancelRun();
    qsizetype turnIndex(const RunPtr &run);
    void pictureArrived(const RunPtr &run, const ScreenshotResult &shot);
    void textArrived(const RunPtr &run, const QString &text);
    void showPicture(const RunPtr &run, const QString &base64);
    void startAnswer(const RunPtr &run);
    void applyPiece(const RunPtr &run, const QString &piece);
    void answerEnded(const RunPtr &run);
    void checkReplied(const RunPtr &run, const QString &reply);
    void finishCheck(const RunPtr &run);
    void failRun(const RunPtr &run, const QString &message);
    void storeExchange(const RunPtr &run);
    void endRun(const RunPtr &run);
    void saveChatTurn(const SavedTurn &turn);

    AssistantModel &m_model;
    const AssistantModel::Services &m_services;
    // The saved chat that gathers answers given outside a session.
    std::optional<QUuid> m_chatSessionID;
    // The running answer, if any.
    RunPtr m_run;

    friend class AssistantModelPeer;
};

} // namespace pevrix
