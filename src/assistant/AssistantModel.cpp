/*
 * Holds the state the overlay displays and passes most commands on to three helper objects, which
 * write their results back through the private setters. The setters written out here store the new
 * value before emitting its own signal and then the general changed(). The transcript has two
 * sources: the shown run's own lines, or m_lines when no run is shown. Clearing, copying and
 * deleting all sessions are carried out here because they combine several helpers or the model's
 * own state. Teardown, saving and bulk deletion each depend on the order of their calls.
 */
#include "AssistantModel.h"

#include "assistant/AnswerEngine.h"
#include "assistant/HistoryController.h"
#include "assistant/ScreenSource.h"
#include "assistant/SessionMarkdown.h"
#include "assistant/SessionRecorder.h"
#include "assistant/SessionRun.h"
#include "capture/CalendarService.h"
#include "platform/Clipboard.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/Published.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

namespace pevrix {

// The helpers receive *this while it is still being constructed, and m_services, the model's own
// copy, instead of the parameter. m_services is declared before them, so it is ready by then.
AssistantModel::AssistantModel(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_answers(std::make_unique<AnswerEngine>(*this, m_services))
    , m_recorder(std::make_unique<SessionRecorder>(*this, m_services))
    , m_history(std::make_unique<HistoryController>(*this, m_services)) {
    // The setting has no member here; this connection is what announces a change, whoever wrote
    // the key.
    connect(&services.prefs, &PreferencesStore::changed, this, [this](const QString &key) {
        if (key != QLatin1String("hideFromScreenShare")) return;
        emit hiddenFromShareChanged();
        emit changed();
    });
}

AssistantModel::~AssistantModel() {
    // The running answer first: its end would reach the sessions.
    m_answers.reset();
    // Left to the reverse order of declaration, the recorder would go before the answer engine;
    // the two resets turn that round. m_history is destroyed after this body, when both pointers
    // are already null.
    m_recorder.reset();
}

QString AssistantModel::elapsedText(int s) {
    // 247 seconds give 4 and 7, shown as "04:07"; 3723 give 2 and 3 after one full hour,
    // "1:02:03". Hours are not padded.
    const int minutes = (s % 3600) / 60, seconds = s % 60;
    if (s < 3600) return QString::asprintf("%02d:%02d", minutes, seconds);
    return QString::asprintf("%d:%02d:%02d", s / 3600, minutes, seconds);
}

// --- published state

void AssistantModel::setQuestion(const QString &question) {
    publish(*this, m_question, question, &AssistantModel::questionChanged);
}

void AssistantModel::setScreen(const OverlayScreen &screen) {
    publish(*this, m_screen, screen, &AssistantModel::screenChanged);
}

void AssistantModel::setHistorySelection(int row) {
    publish(*this, m_historySelection, row, &AssistantModel::historySelectionChanged);
}

bool AssistantModel::hiddenFromShare() const {
    return AppSettings(m_services.prefs).hideFromScreenShare();
}

void AssistantModel::setStatus(const QString &text, bool isError) {
    // Both differences are taken before either member changes, and both members are stored before
    // the first signal, so a slot on statusChanged() already reads the matching error flag.
    const bool textChanged = m_status != text, flagChanged = m_statusIsError != isError;
    if (!textChanged && !flagChanged) return;
    m_status = text;
    m_statusIsError = isError;
    if (textChanged) emit statusChanged();
    if (flagChanged) emit statusIsErrorChanged();
    emit changed();
}

void AssistantModel::setBusy(bool busy) {
    publish(*this, m_isBusy, busy, &AssistantModel::isBusyChanged);
}

void AssistantModel::bumpScroll() {
    // Only the change matters, not the number: each call notifies, even when nothing else in the
    // model differs.
    ++m_scrollTick;
    emit scrollTickChanged();
    emit changed();
}

void AssistantModel::setListening(bool on) {
    publish(*this, m_isListening, on, &AssistantModel::isListeningChanged);
}

void AssistantModel::setElapsed(int seconds) {
    publish(*this, m_elapsed, seconds, &AssistantModel::elapsedChanged);
}

void AssistantModel::setTurns(const QList<Turn> &turns) {
    if (m_turns.isEmpty() && turns.isEmpty()) return;
    // m_turns is empty while the removals are announced and complete before the first addition is.
    // Turns present in both lists are removed and added again: a, b replaced by b, c emits removed
    // a, b, then added b, c. The argument must not be a reference to m_turns itself, since this
    // line empties it.
    const QList<Turn> old = std::exchange(m_turns, {});
    for (const Turn &turn : old)
        emit turnRemoved(turn.id);
    m_turns = turns;
    for (const Turn &turn : m_turns)
        emit turnAdded(turn.id);
    emit turnsChanged();
    emit changed();
}

const QList<TranscriptLine> &AssistantModel::lines() const {
    // The reference points into the run or the member, so fetch it again after the shown run
    // changes.
    return m_shownRun ? m_shownRun->session.lines : m_lines;
}

void AssistantModel::setLines(const QList<TranscriptLine> &lines) {
    // Compared before the reset below, because lines() reads through m_shownRun.
    const bool same = this->lines() == lines;
    // Whatever session was shown keeps its own lines.
    m_shownRun.reset();
    m_lines = lines;
    // Equal content skips only the signals; the source has already switched to m_lines.
    if (same) return;
    emit linesChanged();
    emit changed();
}

void AssistantModel::showRun(const std::shared_ptr<SessionRun> &run) {
    // m_lines is left as it was and becomes visible again if a null run is passed.
    m_shownRun = run;
    emit linesChanged();
    emit changed();
}

void AssistantModel::setPausedFlag(bool on) {
    if (m_isPaused == on) return;
    m_isPaused = on;
    emit isPausedChanged();
    emit changed();
}

void AssistantModel::setSummarizing(bool on) {
    if (m_isSummarizing == on) return;
    m_isSummarizing = on;
    emit isSummarizingChanged();
    emit changed();
}

void AssistantModel::report(const QString &name) {
    // Calling an empty std::function throws, so an unset handler is skipped.
    if (onEvent) onEvent(name);
}

// --- commands

void AssistantModel::clear() {
    // Before the turns are emptied, so the cancelled answer has no turn left to write to
    // afterwards.
    m_answers->reset();
    setTurns({});
    setBusy(false);
    setQuestion(QString());
    setScreen(OverlayScreen::chat());
    // While listening, the transcript stays: setLines() would also detach the view from the live
    // run.
    if (!m_isListening) setLines({});
    setStatus(QString(), false);
    report(QStringLiteral("newChat"));
}

void AssistantModel::copyAnswer() {
    QString text;
    if (m_screen == OverlayScreen::transcript()) {
        // A temporary session, used only for its transcript formatting; it is never stored.
        MeetingSession live;
        live.lines = lines();
        text = live.transcriptText();
        if (text.isEmpty()) return; // the clipboard keeps what the user put there
    } else {
        // Searches from the newest turn back, so a last turn still without text yields the
        // previous answer. With no answer at all the clipboard is left alone.
        const auto answered = std::find_if(m_turns.crbegin(), m_turns.crend(),
                                           [](const Turn &t) { return !t.answer.isEmpty(); });
        if (answered == m_turns.crend()) return;
        text = answered->answer;
    }
    Clipboard::putText(text);
}

void AssistantModel::toggleHiddenFromShare() {
    // No signal is emitted here; the constructor's connection does that when the stored key
    // changes.
    AppSettings(m_services.prefs).setHideFromScreenShare(!hiddenFromShare());
    report(QStringLiteral("eye"));
}

void AssistantModel::setDemoState(const DemoState &state) {
    // Uses the ordinary setters, so views are notified as in live use; setLines() also drops any
    // shown run.
    setListening(state.isListening);
    setElapsed(state.elapsed);
    setLines(state.lines);
    setTurns(state.turns);
    setScreen(state.screen);
}

// --- the pieces' commands

void AssistantModel::ask(const QString &question) {
    m_answers->ask(question);
}

void AssistantModel::runQuickAction(QuickAction action) {
    m_answers->runQuickAction(action);
}

void AssistantModel::stopAnswer() {
    m_answers->stopAnswer();
}

void AssistantModel::run(const QString &display, const QString &request,
                         const std::optional<QString> &extraContext, std::optional<bool> screenshot,
                         bool fresh) {
    m_answers->run(display, request, extraContext, screenshot, fresh);
}

void AssistantModel::openHistory() {
    m_history->openHistory();
}

History::Rows AssistantModel::historyRows(const QString &query) {
    return m_history->historyRows(query);
}

void AssistantModel::moveHistorySelection(int delta) {
    m_history->moveHistorySelection(delta);
}

void AssistantModel::openHistorySelection(const QString &query) {
    m_history->openHistorySelection(query);
}

void AssistantModel::askAboutMeetings(const QString &question) {
    m_history->askAboutMeetings(question);
}

void AssistantModel::openSession(const QUuid &id, bool transcript) {
    m_history->openSession(id, transcript);
}

// Unlike deleteAllSessions(), which works on the store directly and leaves the screen alone, this
// goes through the history controller.
void AssistantModel::deleteSession(const QUuid &id) {
    m_history->deleteSession(id);
}

QList<QUuid> AssistantModel::heldSessionIds() const {
    QList<QUuid> all;
    for (const MeetingSession &s : m_services.sessions.sessions())
        all.append(s.id);
    // The helpers may hold sessions the store also lists, so each id is added once, stored ones
    // first.
    for (const QUuid &id : m_recorder->heldSessions() + m_answers->heldChats())
        if (!all.contains(id)) all.append(id);
    return all;
}

SessionStore::Removal AssistantModel::deleteAllSessions() {
    // Every session the program holds, whether the list shows it or not: listed, live, stopping,
    // waiting for its notes, refused by the disk.
    const QList<QUuid> all = heldSessionIds();
    // Sorted out before deleteAll(), because afterwards a missing entry no longer tells an
    // unlisted session from a deleted one.
    QList<QUuid> unlisted;
    for (const QUuid &id : all)
        if (!m_services.sessions.session(id)) unlisted.append(id);
    // First, so nothing of them is written after their files are gone.
    for (const QUuid &id : all)
        m_recorder->forgetSession(id);
    SessionStore::Removal removal = m_services.sessions.deleteAll();
    QList<QUuid> kept;
    for (const QUuid &id : unlisted) {
        // Its file, if it has one by now, goes the same way.
        const SessionStore::Removal one = m_services.sessions.deleteSession(id);
        if (one.ok()) continue;
        // The last failure's error replaces earlier ones, including that of deleteAll(), while
        // what was left behind adds up.
        removal.error = one.error;
        removal.left += one.left;
        kept.append(id);
    }
    // A chat is forgotten only once its deletion went through. With A and B listed and C unlisted,
    // a failure on C puts it in kept: A and B are forgotten if the store no longer has them, and C
    // stays with the answer engine.
    for (const QUuid &id : all)
        if (!kept.contains(id) && !m_services.sessions.session(id)) m_answers->forgetChat(id);
    return removal;
}

void AssistantModel::share(const MeetingSession &session) {
    m_history->share(session);
}

QString AssistantModel::markdown(const MeetingSession &session) {
    return SessionMarkdown::text(session);
}

void AssistantModel::startListening(const std::optional<MeetingSession> &resume) {
    m_recorder->startListening(resume);
}

void AssistantModel::stopListening() {
    m_recorder->stopListening();
}

void AssistantModel::togglePause() {
    m_recorder->togglePause();
}

void AssistantModel::restartMicIfListening() {
    m_recorder->restartMicIfListening();
}

void AssistantModel::checkMeetingAutoStart() {
    m_recorder->checkMeetingAutoStart();
}

void AssistantModel::prepareForQuit() {
    m_recorder->prepareForQuit();
    m_answers->prepareForQuit();
}

void AssistantModel::saveSessionsNow() {
    // The chats go first so that the wait in the recorder's call covers their writes too; swapped,
    // this could return with chat writes still pending.
    m_answers->saveChatsNow();
    m_recorder->saveSessionsNow(); // waits for every write asked for
}

QList<MeetingSession> AssistantModel::unsavedSessions() const {
    // Stopped sessions first, then chats, joined without the duplicate check that heldSessionIds()
    // makes.
    return m_recorder->unsavedSessions() + m_answers->unsavedChats();
}

} // namespace pevrix
