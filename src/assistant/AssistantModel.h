#pragma once

#include "assistant/OverlayScreen.h"
#include "assistant/QuickAction.h"
#include "assistant/Turn.h"
#include "store/MeetingSession.h"
#include "store/TranscriptLine.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace pevrix {

class ModeStore;
class PevrixAPI;
class PreferencesStore;
class ReminderClock;
class ScreenSource;
class SessionStore;
struct SavedTurn;
struct ScreenshotResult;

// The overlay's model and the assistant engine behind it: the chat's turns, the status line, the
// screen shown, the live session's state, and the commands of the overlay and the hot keys.
// Lives on the GUI thread.
class AssistantModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(QList<pevrix::Turn> turns READ turns NOTIFY turnsChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusIsErrorChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    Q_PROPERTY(int scrollTick READ scrollTick NOTIFY scrollTickChanged)
    Q_PROPERTY(pevrix::OverlayScreen screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(
        int historySelection READ historySelection WRITE setHistorySelection NOTIFY historySelectionChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)
    Q_PROPERTY(QList<pevrix::TranscriptLine> lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(bool isSummarizing READ isSummarizing NOTIFY isSummarizingChanged)
    Q_PROPERTY(
        bool hiddenFromShare READ hiddenFromShare WRITE setHiddenFromShare NOTIFY hiddenFromShareChanged)

public:
    // What the model works with; the program passes the process-wide ones.
    struct Services {
        PreferencesStore &prefs;
        SessionStore &sessions;
        ModeStore &modes;
        ReminderClock &clock;
        ScreenSource &screen;
        PevrixAPI &api; // the answers, and the token that says whether the user is signed in

        static Services standard();
    };

    // Reads "hideFromScreenShare" once; starts nothing.
    explicit AssistantModel(const Services &services, QObject *parent = nullptr);
    ~AssistantModel() override;

    QString question() const { return m_question; }
    void setQuestion(const QString &question);
    // Oldest first. Views follow turnAdded/turnChanged/turnRemoved and read turns in place.
    const QList<Turn> &turns() const { return m_turns; }
    QString status() const { return m_status; }
    bool statusIsError() const { return m_statusIsError; }
    bool isBusy() const { return m_isBusy; }
    int scrollTick() const { return m_scrollTick; }
    OverlayScreen screen() const { return m_screen; }
    void setScreen(const OverlayScreen &screen);
    int historySelection() const { return m_historySelection; }
    void setHistorySelection(int row);
    bool isListening() const { return m_isListening; }
    bool isPaused() const { return m_isPaused; }
    int elapsed() const { return m_elapsed; }
    QString elapsedText() const { return elapsedText(m_elapsed); }
    const QList<TranscriptLine> &lines() const { return m_lines; }
    bool isSummarizing() const { return m_isSummarizing; }
    bool hiddenFromShare() const { return m_hiddenFromShare; }
    // The owner's copy of "hideFromScreenShare" after another window changed it; stores nothing.
    void setHiddenFromShare(bool hidden);

    // The session clock as shown: "04:07" below an hour, "1:02:03" from an hour on.
    static QString elapsedText(int seconds);

    // A new chat: forgets the saved chat, cancels the answer, empties the turns (and the lines
    // when no session runs), shows the chat and reports "newChat".
    void clear();
    // Puts the live transcript (on the transcript screen) or the newest answer on the clipboard.
    void copyAnswer();
    // Flips hiding from sharing, stores it, calls onSharingChanged and reports "eye".
    void toggleHiddenFromShare();

    // The question field's text: the question about the screen and the conversation, the saved
    // session on screen, or a preset when nothing was typed. Reports "ask" for the chat's questions.
    void ask(const QString &question);
    // One of the logo menu's preset requests.
    void runQuickAction(QuickAction action);
    // The stop control: cancels the running answer, silently.
    void stopAnswer();
    // Starts one answer in a new turn, cancelling the one still running; the answer streams into
    // the turn. `screenshot` absent leaves it to "includeScreenshot"; `fresh` sends no earlier turns.
    void run(const QString &display, const QString &request, const std::optional<QString> &extraContext,
             std::optional<bool> screenshot, bool fresh);

    // The snapshot renderer's fixed pictures: sets these published values and does nothing else.
    struct DemoState {
        bool isListening = false;
        int elapsed = 0;
        QList<TranscriptLine> lines;
        QList<Turn> turns;
        OverlayScreen screen;
    };
    void setDemoState(const DemoState &state);

    std::function<void()> onNeedSettings;
    std::function<void()> onOpenSettings;
    std::function<void()> onHide;
    std::function<void()> onSharingChanged;
    // "ask", "newChat", "listen" or "eye", after the action it names.
    std::function<void(const QString &name)> onEvent;
    std::function<void()> onShowPanel;

signals:
    void questionChanged();
    void turnsChanged();
    void turnAdded(const QUuid &id);
    void turnChanged(const QUuid &id);
    void turnRemoved(const QUuid &id);
    void statusChanged();
    void statusIsErrorChanged();
    void isBusyChanged();
    void scrollTickChanged();
    void screenChanged();
    void historySelectionChanged();
    void isListeningChanged();
    void isPausedChanged();
    void elapsedChanged();
    void linesChanged();
    // One line of the shown transcript was inserted / changed in place (read it through lines()).
    void lineInserted(const QUuid &id);
    void lineChanged(const QUuid &id);
    void isSummarizingChanged();
    void hiddenFromShareChanged();
    void changed();

private:
    // Sets a published field and tells its views, only on a real change.
    template <typename T> void publish(T &field, const T &value, void (AssistantModel::*notify)());
    void setStatus(const QString &text, bool isError);
    void setBusy(bool busy);
    void bumpScroll();
    void setListening(bool on);
    void setElapsed(int seconds);
    void setLines(const QList<TranscriptLine> &lines);
    void setTurns(const QList<Turn> &turns);
    void report(const QString &name);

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

    Services m_services;

    QString m_question;
    QList<Turn> m_turns;
    QString m_status;
    bool m_statusIsError = false;
    bool m_isBusy = false;
    int m_scrollTick = 0;
    OverlayScreen m_screen;
    int m_historySelection = 0;
    bool m_isListening = false;
    bool m_isPaused = false;
    int m_elapsed = 0;
    QList<TranscriptLine> m_lines;
    bool m_isSummarizing = false;
    bool m_hiddenFromShare = true;

    // The saved chat that gathers answers given outside a session.
    std::optional<QUuid> m_chatSessionID;
    // The live session; answers given during it join its chat.
    std::optional<MeetingSession> m_session;
    // The running answer, if any.
    RunPtr m_run;

    // Tests and benchmarks reach state that later commands own (the live session).
    friend class AssistantModelPeer;
};

} // namespace pevrix
