#pragma once

#include "assistant/AudioSource.h"
#include "assistant/ClosureMenu.h"
#include "assistant/History.h"
#include "assistant/OverlayScreen.h"
#include "assistant/QuickAction.h"
#include "assistant/Turn.h"
#include "store/MeetingSession.h"
#include "store/SessionStore.h"
#include "store/TranscriptLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace pevrix {

class AnswerEngine;
class CalendarService;
class HistoryController;
class ModeStore;
class PevrixAPI;
class PreferencesStore;
class ReminderClock;
class ScreenSource;
class SessionRecorder;
class SessionStore;
struct SessionRun;

// The overlay's model: the chat's turns, the status line, the screen shown, the live session's
// state, and the commands of the overlay and the hot keys. The work behind the commands is done
// by its pieces (the answer engine, the session recorder, the history controller), which write
// this published state. Lives on the GUI thread.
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
    Q_PROPERTY(bool hiddenFromShare READ hiddenFromShare NOTIFY hiddenFromShareChanged)

public:
    // What the model works with; the program passes the process-wide ones.
    struct Services {
        PreferencesStore &prefs;
        SessionStore &sessions;
        ModeStore &modes;
        ReminderClock &clock;
        ScreenSource &screen;
        PevrixAPI &api; // the answers, and the token that says whether the user is signed in
        // Refreshed when the history opens, when there is one.
        CalendarService *calendar = nullptr;
        // Listening: a session is named after the current meeting, and auto-start follows the
        // calendar (both only with a calendar); the sound of each side (none: the microphone and
        // the system sound); the echo gate's clock (none: the process's steady one).
        AudioSourceFactory audio = {};
        std::function<qint64()> steadyMs = {};
    };

    // Follows "hideFromScreenShare" in the preferences; starts nothing.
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
    // A failure of something the overlay did itself (not through the model), in the status line.
    void showFailure(const QString &text) { setStatus(text, true); }
    bool isListening() const { return m_isListening; }
    bool isPaused() const { return m_isPaused; }
    int elapsed() const { return m_elapsed; }
    QString elapsedText() const { return elapsedText(m_elapsed); }
    // The transcript shown: the session on screen's own lines. Views follow lineInserted/lineChanged.
    const QList<TranscriptLine> &lines() const;
    bool isSummarizing() const { return m_isSummarizing; }
    // "hideFromScreenShare" as stored, whoever stored it.
    bool hiddenFromShare() const;

    // The session clock as shown: "04:07" below an hour, "1:02:03" from an hour on.
    static QString elapsedText(int seconds);

    // A new chat: forgets the saved chat, cancels the answer, empties the turns (and the lines
    // when no session runs), shows the chat and reports "newChat".
    void clear();
    // Puts the live transcript (on the transcript screen) or the newest answer on the clipboard.
    void copyAnswer();
    // Flips hiding from sharing in the preferences and reports "eye".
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

    // History and export
    // Shows the history at once on the sessions in memory, with the search and selection reset;
    // the fresh list from disk replaces it when read, the selection staying on its session. The
    // calendar is refreshed beside it.
    void openHistory();
    // The ask row (for a search text that is not blank) and the sessions found, newest first.
    // Kept per search text and store change: the arrow keys ask at every press.
    History::Rows historyRows(const QString &query);
    // The arrow keys: moves the selection by `delta`, clamped to the rows; nothing with no rows.
    void moveHistorySelection(int delta);
    // Return or a click: asks about past meetings (the ask row, with the query as given) or opens
    // the selected session's notes.
    void openHistorySelection(const QString &query);
    // Answers about all saved sessions; with none, says so as an error.
    void askAboutMeetings(const QString &question);
    void openSession(const QUuid &id, bool transcript);
    // Deletes a saved session (asking nothing) and shows the history again.
    void deleteSession(const QUuid &id);
    // Deletes every listed session as deleteSession does each (a live one stops; nothing of them
    // is written again), leaving the screen as it is.
    // Every session the program holds: listed, live, stopping, waiting for notes, refused.
    QList<QUuid> heldSessionIds() const;
    [[nodiscard]] SessionStore::Removal deleteAllSessions();
    // Pops the share menu: "Copy as Markdown" and "Save as Markdown…".
    void share(const MeetingSession &session);
    static QString markdown(const MeetingSession &session);

    // History and export
    // Asks where "Save as Markdown…" writes, with the proposed file name; `chosen` is called with
    // the path, or with "" when the user cancelled. Unset, nothing is saved.
    std::function<void(const QString &proposedName, const std::function<void(const QString &path)> &chosen)>
        onChooseMarkdownFile;
    // Writes an exported file's bytes in place, durably, off the GUI thread: the error text, empty
    // when written. Unset, the usual atomic write; tests replace it to hold a write back.
    std::function<QString(const QString &path, const QByteArray &bytes)> writeExport;
    // Shows the share menu; at the pointer unless replaced.
    ClosureMenu::Presenter presentMenu = ClosureMenu::atPointer;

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
    // "ask", "newChat", "listen" or "eye", after the action it names.
    std::function<void(const QString &name)> onEvent;
    std::function<void()> onShowPanel;

    // Listening session
    // Starts a new session, or continues `resume`; refused while one is live or signed out.
    void startListening(const std::optional<MeetingSession> &resume = std::nullopt);
    // Stops the captures, sends the last clips and saves the session after a 3 s grace.
    void stopListening();
    void togglePause();
    // Rebuilds the microphone side on the input now chosen.
    void restartMicIfListening();
    // Starts a session for a meeting that is beginning, at most once per meeting.
    void checkMeetingAutoStart();
    // Before the process ends: stops the live session and saves it and every session still in its
    // grace now, without notes.
    void prepareForQuit();
    // The session manager asks for a save: the sessions not yet saved for good are written now,
    // as they stand, and go on.
    void saveSessionsNow();
    // Stopped sessions whose save failed and has not landed since: they are written again after a
    // pause and at quit. After prepareForQuit(), the ones the disk still refused.
    QList<MeetingSession> unsavedSessions() const;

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
    // `lines` was replaced as a whole (another session shown, cleared).
    void linesChanged();
    // One line of the shown transcript was inserted / changed in place (read it through lines()).
    void lineInserted(const QUuid &id);
    void lineChanged(const QUuid &id);
    void isSummarizingChanged();
    void hiddenFromShareChanged();
    void unsavedSessionsChanged();
    void changed();

private:
    // The pieces behind the façade write its published state.
    friend class AnswerEngine;
    friend class SessionRecorder;
    friend class TranscriptFeed;
    friend class HistoryController;

    void setStatus(const QString &text, bool isError);
    void setBusy(bool busy);
    void bumpScroll();
    void setListening(bool on);
    void setElapsed(int seconds);
    void setLines(const QList<TranscriptLine> &lines);
    void setTurns(const QList<Turn> &turns);
    void report(const QString &name);
    void setPausedFlag(bool on);
    void setSummarizing(bool on);
    void showRun(const std::shared_ptr<SessionRun> &run);
    // A session became unsaved, or no longer is.
    void unsavedChanged() {
        emit unsavedSessionsChanged();
        emit changed();
    }
    bool isShown(const std::shared_ptr<SessionRun> &run) const { return run && run == m_shownRun; }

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
    std::shared_ptr<SessionRun> m_shownRun; // whose lines `lines` shows; none: m_lines

    // Children of the model, so what they start hangs below it; they go before it does.
    std::unique_ptr<AnswerEngine> m_answers;
    std::unique_ptr<SessionRecorder> m_recorder;
    std::unique_ptr<HistoryController> m_history;

    // Tests and benchmarks reach state that later commands own (the live session).
    friend class AssistantModelPeer;
};

} // namespace pevrix
