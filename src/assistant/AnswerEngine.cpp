/*
 * Carries one question at a time from the overlay to a stored exchange. A run may first take a
 * picture of the screen and, when strict, read its text; then the answer streams into its turn,
 * and a strict run may wait for a second opinion before it is stored. The steps are joined by
 * callbacks that hold the run, so a late one has to check that its run is still wanted. A finished
 * exchange is offered to the session live at the start, and otherwise joins a chat saved in the
 * background.
 */
#include "AnswerEngine.h"

#include "assistant/AnswerPrompt.h"
#include "assistant/DoubleCheck.h"
#include "assistant/ScreenSource.h"
#include "assistant/SessionRecorder.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "service/OpenAIClient.h"
#include "service/PevrixAPI.h"
#include "store/AppSettings.h"
#include "store/Log.h"
#include "store/ModeStore.h"
#include "store/SavedTurn.h"
#include "store/SessionStore.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>

namespace pevrix {

namespace {

const QString kSignInFirst = QStringLiteral("Sign in to Pevrix first.");
const QString kDoubleChecking = QStringLiteral("Double-checking\u2026");
const QString kScreenUnreadable = QStringLiteral("The screen could not be read.");
// Also compared with the status on show, so a save that lands later clears this message and no
// other.
const QString kCouldntSaveChat = QStringLiteral("Couldn't save the chat.");

} // namespace

// The state of one question. Callbacks share ownership of it, so a reply that comes after the run
// was replaced still finds it and can see that it is out of date.
struct AnswerEngine::AnswerRun {
    QUuid turnID;
    qsizetype turnHint = -1; // where the turn was last seen
    bool cancelled = false;
    QPointer<ChatStream> answer, check;
    QPointer<QObject> pictureWatcher, textWatcher;

    // Fixed when the run starts.
    QString display, request;
    std::optional<QString> extraContext;
    QList<ChatMessage> history;
    QString transcript, systemPrompt, model;
    bool wantsScreenshot = false, strict = false;

    // Gathered on the way.
    std::optional<QString> picture;
    QString screenText;
    bool checkStarted = false;
    // Unset while the check is out. A failed check sets it too, with the text it gave, so the
    // answer does not go on waiting.
    std::optional<QString> checkReply;
    QStringList mainAnswers;
    // True only between the end of the answer and the check's reply.
    bool doubleChecking = false;
    quint64 sessionToken = 0; // the live session when it started
};

// The services are kept by reference, so they must outlive the engine.
AnswerEngine::AnswerEngine(AssistantModel &model, const AssistantModel::Services &services)
    : QObject(&model)
    , m_model(model)
    , m_services(services) {}

AnswerEngine::~AnswerEngine() {
    cancelRun();
}

void AnswerEngine::reset() {
    // m_chat is emptied first, because settleChat never drops the current chat.
    if (const ChatPtr chat = std::exchange(m_chat, nullptr)) settleChat(chat);
    cancelRun();
}

void AnswerEngine::forgetChat(const QUuid &id) {
    for (const ChatPtr &chat : QList<ChatPtr>(m_chats)) {
        if (chat->session.id != id) continue;
        // Once out of m_chats, the chat is ignored by the callbacks of its writes and retries,
        // even if they can still reach it.
        m_chats.removeOne(chat);
        if (chat == m_chat) m_chat.reset();
        if (chat->save.forget()) m_model.unsavedChanged();
    }
}

QList<QUuid> AnswerEngine::heldChats() const {
    QList<QUuid> ids;
    for (const ChatPtr &chat : m_chats)
        ids.append(chat->session.id);
    return ids;
}

QList<MeetingSession> AnswerEngine::unsavedChats() const {
    QList<MeetingSession> found;
    for (const ChatPtr &chat : m_chats)
        if (chat->save.unsaved()) found.append(chat->session);
    return found;
}

void AnswerEngine::ask(const QString &question) {
    const QString q = question.trimmed();
    // On the history screen the text is the search: Return acts on the selected row.
    if (m_model.m_screen.kind() == OverlayScreen::Kind::History) return m_model.openHistorySelection(q);
    if (m_model.m_screen.isSession()) {
        // A session that is not found falls through, and the text is asked as a plain question.
        // One that is found goes along as context, with the picture turned off.
        if (const std::optional<MeetingSession> session =
                m_services.sessions.session(m_model.m_screen.sessionID())) {
            const QString display = q.isEmpty() ? AnswerPrompt::kSummarizeTitle : q;
            const QString request = q.isEmpty() ? AnswerPrompt::kSummarize : q;
            run(display, request, AnswerPrompt::sessionContext(*session), false, false);
            return;
        }
    }
    // With nothing typed, the transcript decides: if it has lines, their question is answered; if
    // not, the screen is asked about, without the earlier turns.
    if (!q.isEmpty())
        run(q, q, std::nullopt, std::nullopt, false);
    else if (!m_model.lines().isEmpty())
        run(AnswerPrompt::kAnswerTheirQuestionTitle, AnswerPrompt::kAnswerTheirQuestion, std::nullopt,
            std::nullopt, false);
    else
        run(AnswerPrompt::kWhatsOnMyScreenTitle, AnswerPrompt::kWhatsOnMyScreen, std::nullopt, std::nullopt,
            true);
    m_model.report(QStringLiteral("ask"));
}

void AnswerEngine::runQuickAction(QuickAction action) {
    run(QuickActions::title(action), QuickActions::request(action), std::nullopt, std::nullopt, false);
}

// Text that has already streamed in stays in its turn, but the stopped exchange is not stored.
void AnswerEngine::stopAnswer() {
    if (m_run) {
        // Nothing of the stopped run would clear it later.
        const bool checking = m_run->doubleChecking;
        cancelRun();
        if (checking) m_model.setStatus(QString(), false);
    }
    m_model.setBusy(false);
    m_model.bumpScroll();
}

// The turn shows and stores display, while the model is sent request. An unset screenshot follows
// the user's setting, and fresh leaves the earlier turns out of the history.
void AnswerEngine::run(const QString &display, const QString &request,
                       const std::optional<QString> &extraContext, std::optional<bool> screenshot,
                       bool fresh) {
    if (!m_services.api.token()) {
        m_model.setStatus(kSignInFirst, true);
        if (m_model.onNeedSettings) m_model.onNeedSettings();
        return;
    }
    // Comes after the token check, so a question refused for want of a sign-in leaves the running
    // answer alone.
    cancelRun();

    auto r = std::make_shared<AnswerRun>();
    r->display = display;
    r->request = request;
    r->extraContext = extraContext;
    const AppSettings settings(m_services.prefs);
    // Read before the new turn is appended below, or the question would be part of its own
    // history.
    if (!fresh) r->history = AnswerPrompt::history(m_model.m_turns);
    r->transcript = AnswerPrompt::recentTranscript(m_model.lines(), AnswerPrompt::kTranscriptLimit);
    r->sessionToken = m_model.m_recorder->liveToken();
    r->systemPrompt = AnswerPrompt::systemPrompt(settings.answerLanguage(),
                                                 m_services.modes.promptBlock(AnswerPrompt::kModeBlockLimit));
    r->model = settings.effectiveAnswerModel();
    r->wantsScreenshot = screenshot.value_or(settings.includeScreenshot());
    // Strict only when the picture is all there is to go on: a single transcript line or any extra
    // context makes it an ordinary answer, even with accurate answers switched on.
    r->strict = r->wantsScreenshot && settings.accurateAnswers() && !extraContext && r->transcript.isEmpty();

    m_model.setScreen(OverlayScreen::chat());
    const Turn turn{QUuid::createUuid(), display, QString(), std::nullopt};
    r->turnID = turn.id;
    m_model.m_turns.append(turn);
    r->turnHint = m_model.m_turns.size() - 1;
    emit m_model.turnAdded(turn.id);
    emit m_model.turnsChanged();
    m_run = r;
    m_model.setBusy(true);
    m_model.setStatus(QString(), false);
    m_model.bumpScroll();

    if (!r->wantsScreenshot) return startAnswer(r);
    auto *watcher = new QFutureWatcher<ScreenshotResult>(this);
    r->pictureWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, r, watcher] {
        watcher->deleteLater();
        const QFuture<ScreenshotResult> future = watcher->future();
        ScreenshotResult shot;
        // A capture that was cancelled finishes without a result, and asking for one then is not
        // allowed.
        if (future.resultCount() > 0)
            shot = future.result();
        else
            shot.grabFailure = kScreenUnreadable;
        pictureArrived(r, shot);
    });
    // Set after the connection is made, so the finished signal can't be missed.
    watcher->setFuture(m_services.screen.capture(AnswerPrompt::kPictureMaxSide));
}

void AnswerEngine::pictureArrived(const RunPtr &r, const ScreenshotResult &shot) {
    if (!isCurrent(r)) return;
    if (!shot.ok()) {
        // With nothing else to send there is no question left to answer.
        if (r->transcript.isEmpty() && !r->extraContext) return failRun(r, shot.errorText());
        // The transcript or the extra context still carries the question, so it goes out without a
        // picture and the status tells why.
        m_model.setStatus(shot.errorText(), true);
        return startAnswer(r);
    }
    r->picture = shot.jpegBase64;
    showPicture(r, shot.jpegBase64);
    // Only a strict run waits for the text to be read; any other sends the picture at once.
    if (!r->strict) return startAnswer(r);
    auto *reader = new QFutureWatcher<QString>(this);
    r->textWatcher = reader;
    connect(reader, &QFutureWatcherBase::finished, this, [this, r, reader] {
        reader->deleteLater();
        const QFuture<QString> text = reader->future();
        // No result counts as empty text, so the answer starts either way.
        textArrived(r, text.resultCount() > 0 ? text.result() : QString());
    });
    reader->setFuture(m_services.screen.recognize(shot, AnswerPrompt::kScreenTextLimit));
}

void AnswerEngine::textArrived(const RunPtr &r, const QString &text) {
    if (!isCurrent(r)) return;
    r->screenText = text;
    startAnswer(r);
}

// False for a run that was cancelled, replaced or ended. Callbacks ask this before they touch the
// turns, the status or the busy state.
bool AnswerEngine::isCurrent(const RunPtr &run) const {
    return run && run == m_run && !run->cancelled;
}

void AnswerEngine::cancelRun() {
    if (!m_run) return;
    // The run is taken out of m_run before its streams are cancelled, so a callback that comes
    // during the cancel no longer finds it current.
    const RunPtr run = std::exchange(m_run, nullptr);
    run->cancelled = true;
    run->doubleChecking = false;
    if (run->answer) run->answer->cancel();
    if (run->check) run->check->cancel();
    // A picture or text that arrives later is not wanted.
    for (QObject *watcher : {run->pictureWatcher.data(), run->textWatcher.data()}) {
        if (!watcher) continue;
        watcher->disconnect(this);
        watcher->deleteLater();
    }
}

// Turns can be removed while the answer runs, so the remembered place counts only if the id there
// still matches. If the hint is 4 and an earlier turn goes, the search from the end finds the turn
// at 3 and remembers that. A result of -1 means the turn is gone.
qsizetype AnswerEngine::turnIndex(const RunPtr &run) {
    if (run->turnHint >= 0 && run->turnHint < m_model.m_turns.size() &&
        m_model.m_turns.at(run->turnHint).id == run->turnID)
        return run->turnHint;
    run->turnHint = -1;
    for (qsizetype i = m_model.m_turns.size() - 1; i >= 0; --i)
        if (m_model.m_turns.at(i).id == run->turnID) return run->turnHint = i;
    return -1;
}

// Decoding a full-size picture takes milliseconds: it runs beside the request, and the turn
// shows the picture once it is ready, unless the run was cancelled or its turn removed meanwhile.
void AnswerEngine::showPicture(const RunPtr &r, const QString &base64) {
    auto *decoder = new QFutureWatcher<QByteArray>(this);
    connect(decoder, &QFutureWatcherBase::finished, this, [this, r, decoder] {
        decoder->deleteLater();
        // Asks for cancelled rather than isCurrent, so a picture decoded after the answer has
        // ended is still shown.
        if (r->cancelled) return;
        const qsizetype i = turnIndex(r);
        if (i < 0) return;
        m_model.m_turns[i].screenshot = decoder->result();
        emit m_model.turnChanged(r->turnID);
        emit m_model.turnsChanged();
        emit m_model.changed();
    });
    // The worker only decodes the text; the turn is changed in the finished handler, on the
    // engine's own thread.
    decoder->setFuture(QtConcurrent::run([base64] { return QByteArray::fromBase64(base64.toLatin1()); }));
}

void AnswerEngine::startAnswer(const RunPtr &r) {
    const QString user = AnswerPrompt::userText(
        {r->extraContext, r->transcript, r->picture.has_value(), r->screenText, r->strict, r->request});
    const QList<ChatMessage> messages = AnswerPrompt::messages(r->systemPrompt, r->history, user, r->picture);
    const std::optional<QString> effort =
        r->strict ? std::optional<QString>(QStringLiteral("medium")) : std::nullopt;
    // The second opinion runs beside the answer, so the answer's first pieces do not wait for it.
    if (r->strict && r->picture) {
        // Remembered apart from the check pointer, which turns null when the stream is deleted.
        r->checkStarted = true;
        r->check = OpenAIClient(m_services.api)
                       .complete(r->model, DoubleCheck::messages(*r->picture, r->screenText),
                                 QStringLiteral("check"), QStringLiteral("medium"), this,
                                 [this, r](const QString &text, const std::optional<APIError> &) {
                                     // The error is dropped: a check that fails must not fail the
                                     // answer, which then stands without a verdict if the text
                                     // holds no second answers.
                                     checkReplied(r, text);
                                 });
    }
    r->answer = OpenAIClient(m_services.api)
                    .stream(
                        r->model, messages, std::nullopt, effort, this,
                        [this, r](const QString &piece) { applyPiece(r, piece); },
                        [this, r](const std::optional<APIError> &error) {
                            if (!isCurrent(r)) return;
                            if (!error) return answerEnded(r);
                            // A cancel is not a failure: the run ends without a message and
                            // nothing is stored.
                            if (error->code == PevrixAPI::kCancelled) return endRun(r);
                            failRun(r, error->description());
                        });
}

void AnswerEngine::applyPiece(const RunPtr &r, const QString &piece) {
    if (!isCurrent(r)) return;
    const qsizetype i = turnIndex(r);
    // With the turn gone, the piece has nowhere to go and is dropped.
    if (i < 0) return;
    m_model.m_turns[i].answer += piece;
    emit m_model.turnChanged(r->turnID);
    emit m_model.turnsChanged();
    m_model.bumpScroll();
}

// Stores the exchange at once unless there are main answers to compare with a check. The answer
// and the check may end in either order, and whichever comes second leads to finishCheck.
void AnswerEngine::answerEnded(const RunPtr &r) {
    if (r->checkStarted) {
        if (const qsizetype i = turnIndex(r); i >= 0) {
            r->mainAnswers = DoubleCheck::mainAnswers(m_model.m_turns.at(i).answer);
            if (r->mainAnswers.isEmpty()) {
                // Nothing to compare: the check is not needed.
                if (r->check) r->check->cancel();
            } else {
                // A reply already in needs no waiting status.
                if (r->checkReply) return finishCheck(r);
                r->doubleChecking = true;
                m_model.setStatus(kDoubleChecking, false);
                return;
            }
        }
    }
    storeExchange(r);
    endRun(r);
}

// A reply that comes before the answer has ended is only kept, for answerEnded to find. One that
// comes later finds doubleChecking set and finishes the run.
void AnswerEngine::checkReplied(const RunPtr &r, const QString &reply) {
    if (!isCurrent(r)) return;
    r->checkReply = reply;
    if (r->doubleChecking) finishCheck(r);
}

void AnswerEngine::finishCheck(const RunPtr &r) {
    r->doubleChecking = false;
    const QStringList second = DoubleCheck::secondAnswers(r->checkReply.value_or(QString()));
    m_model.setStatus(QString(), false);
    // Without second answers, or with the turn gone, no verdict is added.
    if (const qsizetype i = turnIndex(r); i >= 0 && !second.isEmpty()) {
        // Added before storeExchange reads the turn, so the stored answer includes the verdict.
        m_model.m_turns[i].answer += DoubleCheck::verdict(r->mainAnswers, second);
        emit m_model.turnChanged(r->turnID);
        emit m_model.turnsChanged();
        m_model.bumpScroll();
    }
    storeExchange(r);
    endRun(r);
}

void AnswerEngine::failRun(const RunPtr &r, const QString &message) {
    m_model.setStatus(message, true);
    // Only a turn without any text is removed. An answer that broke off halfway stays on show, but
    // is not stored.
    if (const qsizetype i = turnIndex(r); i >= 0 && m_model.m_turns.at(i).answer.isEmpty()) {
        m_model.m_turns.removeAt(i);
        emit m_model.turnRemoved(r->turnID);
        emit m_model.turnsChanged();
        emit m_model.changed();
    }
    endRun(r);
}

void AnswerEngine::storeExchange(const RunPtr &r) {
    const qsizetype i = turnIndex(r);
    if (i < 0) return;
    const SavedTurn turn{r->display, m_model.m_turns.at(i).answer};
    // The token is the one taken at the start, so an exchange is not offered to a session begun
    // while it ran. If the recorder does not take it, it goes to the saved chat.
    if (!m_model.m_recorder->joinSessionChat(r->sessionToken, turn)) saveChatTurn(turn);
}

// Clears m_run whichever run is passed, so it must be reached only with the current one; the
// callbacks see to that with isCurrent.
void AnswerEngine::endRun(const RunPtr &r) {
    // A check still running has nothing more to give.
    if (r->check) r->check->cancel();
    m_run.reset();
    m_model.setBusy(false);
    m_model.bumpScroll();
}

void AnswerEngine::saveChatTurn(const SavedTurn &turn) {
    // The setting is read for each exchange, so switching it off in the middle of a chat leaves
    // out the later ones.
    if (!AppSettings(m_services.prefs).saveChats() || turn.answer.isEmpty()) return;
    // The chat begins with its first stored exchange, which gives it its title. Later ones are
    // added under the same id until reset or forgetChat lets it go.
    if (!m_chat) {
        m_chat = std::make_shared<Chat>();
        MeetingSession &session = m_chat->session;
        session.id = QUuid::createUuid();
        session.title = AnswerPrompt::chatTitle(turn.question);
        session.startedAt = m_services.clock.now();
        session.kind = QStringLiteral("chat");
        m_chats.append(m_chat);
    }
    m_chat->session.chat.append(turn);
    m_chat->session.endedAt = m_services.clock.now();
    writeChat(m_chat);
}

// The disk is not waited for: the answer is done. The chat as it stands is written each time, so
// the newest write holds every exchange of the ones before it.
void AnswerEngine::writeChat(const ChatPtr &chat) {
    // This write takes the place of a retry still waiting, which would only write the same chat
    // again.
    chat->save.cancelRetry();
    chat->writing = true;
    // Each write has its own number. If the second is asked for while the first is on its way,
    // writes is 2 and the answer to number 1 is ignored.
    const quint64 write = ++chat->writes;
    // Held weakly, so a write on its way does not keep a forgotten chat alive.
    std::weak_ptr<Chat> weak = chat;
    m_services.sessions.saveInBackground(chat->session, this, [this, weak, write](bool saved) {
        const ChatPtr c = weak.lock();
        // Deleted meanwhile, or a later write carries this one's exchanges.
        if (!c || !m_chats.contains(c) || c->writes != write) return;
        c->writing = false;
        if (!saved) return chatRefused(c);
        if (c->save.landed()) {
            m_model.unsavedChanged();
            if (m_model.m_status == kCouldntSaveChat) m_model.setStatus(QString(), false);
        }
        // Drops an earlier chat now that it is on disk; the current one stays to take more
        // exchanges.
        settleChat(c);
    });
}

void AnswerEngine::chatRefused(const ChatPtr &chat) {
    Log::write(QStringLiteral("save failed: ") + m_services.sessions.fileFor(chat->session.id));
    std::weak_ptr<Chat> weak = chat;
    const bool first = chat->save.refused(m_services.clock, this, [this, weak] {
        // The chat may be forgotten before the retry comes, and writing it then would bring a
        // deleted session back.
        if (const ChatPtr c = weak.lock(); c && m_chats.contains(c)) writeChat(c);
    });
    if (!first) return;
    // Told once; the chat stays here and is written again.
    m_model.setStatus(kCouldntSaveChat, true);
    m_model.unsavedChanged();
}

void AnswerEngine::settleChat(const ChatPtr &chat) {
    // An earlier chat stays while its write is out or refused, so that it can still be written
    // again.
    if (chat != m_chat && !chat->writing && !chat->save.unsaved()) m_chats.removeOne(chat);
}

void AnswerEngine::saveChatsNow() {
    // A chat with a write on its way is passed over, since that write's answer will settle it or
    // set up the next retry.
    for (const ChatPtr &chat : QList<ChatPtr>(m_chats))
        if (chat->save.unsaved() && !chat->writing) writeChat(chat);
}

void AnswerEngine::prepareForQuit() {
    // Goes through a copy, since settleChat takes chats out of the list.
    for (const ChatPtr &chat : QList<ChatPtr>(m_chats)) {
        if (!chat->save.unsaved() && !chat->writing) continue;
        // Written now, so whether it landed is known before the program ends; the answer of a
        // write on its way no longer counts.
        chat->save.cancelRetry();
        chat->writing = false;
        // If the write on its way is number 3, the count is now 4, so its callback returns without
        // touching the chat.
        ++chat->writes;
        // This save answers at once, unlike the one in writeChat, so no callback has to run after
        // the event loop has ended.
        if (m_services.sessions.save(chat->session)) {
            if (chat->save.landed()) m_model.unsavedChanged();
            settleChat(chat);
            continue;
        }
        Log::write(QStringLiteral("save failed: ") + m_services.sessions.fileFor(chat->session.id));
        if (chat->save.refusedAtEnd()) m_model.unsavedChanged();
    }
}

} // namespace pevrix
