#pragma once

#include "assistant/AssistantModel.h"
#include "assistant/RefusedSave.h"

#include <QList>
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
    // A new chat: the saved chat is forgotten and the running answer cancelled. Its save still
    // on its way or refused is kept until it lands.
    void reset();
    // The saved session with this id was deleted: later answers start a new saved chat rather than
    // writing this one back, and a refused save of it is not tried again.
    void forgetChat(const QUuid &id);
    // The chats held here: the current one and every earlier one whose save has not landed.
    QList<QUuid> heldChats() const;
    // Chats whose save was refused and has not landed since.
    QList<MeetingSession> unsavedChats() const;
    // The session manager asks for a save: refused chats are written again now.
    void saveChatsNow();
    // Before the process ends: refused chats and those on their way are written now, on the GUI
    // thread; one the disk still refuses stays among the unsaved.
    void prepareForQuit();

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

    // A saved chat as the engine holds it: the list a read of the folder replaces never rebuilds it.
    struct Chat {
        MeetingSession session;
        RefusedSave save;
        quint64 writes = 0;   // saves asked for: only the newest one's answer counts
        bool writing = false; // the newest save's answer is still to come
    };
    using ChatPtr = std::shared_ptr<Chat>;
    void writeChat(const ChatPtr &chat);
    void chatRefused(const ChatPtr &chat);
    // Drops a chat that is neither current nor waiting for the disk.
    void settleChat(const ChatPtr &chat);

    AssistantModel &m_model;
    const AssistantModel::Services &m_services;
    // The saved chat that gathers answers given outside a session.
    ChatPtr m_chat;
    // The current chat and every earlier one whose save has not landed yet.
    QList<ChatPtr> m_chats;
    // The running answer, if any.
    RunPtr m_run;

    friend class AssistantModelPeer;
};

} // namespace pevrix
