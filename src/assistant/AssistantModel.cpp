#include "AssistantModel.h"

#include "assistant/AnswerPrompt.h"
#include "assistant/DoubleCheck.h"
#include "assistant/ScreenSource.h"
#include "capture/CalendarService.h"
#include "platform/Clipboard.h"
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
const QString kCouldntSaveChat = QStringLiteral("Couldn't save the chat.");

} // namespace

// One answer from its start to its end. Every step after a wait first asks whether the run is
// still the current one: a newer run, clear() and the stop control cancel it, and a cancelled
// run writes nothing more.
struct AssistantModel::AnswerRun {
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
    std::optional<QString> checkReply;
    QStringList mainAnswers;
    bool doubleChecking = false;
    quint64 sessionToken = 0; // the live session when it started
};

AssistantModel::AssistantModel(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_hiddenFromShare(AppSettings(services.prefs).hideFromScreenShare()) {}

AssistantModel::~AssistantModel() {
    cancelRun();
    closeListening();
}

QString AssistantModel::elapsedText(int s) {
    const int minutes = (s % 3600) / 60, seconds = s % 60;
    if (s < 3600) return QString::asprintf("%02d:%02d", minutes, seconds);
    return QString::asprintf("%d:%02d:%02d", s / 3600, minutes, seconds);
}

// --- published state

template <typename T>
void AssistantModel::publish(T &field, const T &value, void (AssistantModel::*notify)()) {
    if (field == value) return;
    field = value;
    emit(this->*notify)();
    emit changed();
}

void AssistantModel::setQuestion(const QString &question) {
    publish(m_question, question, &AssistantModel::questionChanged);
}

void AssistantModel::setScreen(const OverlayScreen &screen) {
    publish(m_screen, screen, &AssistantModel::screenChanged);
}

void AssistantModel::setHistorySelection(int row) {
    publish(m_historySelection, row, &AssistantModel::historySelectionChanged);
}

void AssistantModel::setHiddenFromShare(bool hidden) {
    publish(m_hiddenFromShare, hidden, &AssistantModel::hiddenFromShareChanged);
}

void AssistantModel::setStatus(const QString &text, bool isError) {
    const bool textChanged = m_status != text, flagChanged = m_statusIsError != isError;
    if (!textChanged && !flagChanged) return;
    m_status = text;
    m_statusIsError = isError;
    if (textChanged) emit statusChanged();
    if (flagChanged) emit statusIsErrorChanged();
    emit changed();
}

void AssistantModel::setBusy(bool busy) {
    publish(m_isBusy, busy, &AssistantModel::isBusyChanged);
}

void AssistantModel::bumpScroll() {
    ++m_scrollTick;
    emit scrollTickChanged();
    emit changed();
}

void AssistantModel::setListening(bool on) {
    publish(m_isListening, on, &AssistantModel::isListeningChanged);
}

void AssistantModel::setElapsed(int seconds) {
    publish(m_elapsed, seconds, &AssistantModel::elapsedChanged);
}

void AssistantModel::setTurns(const QList<Turn> &turns) {
    if (m_turns.isEmpty() && turns.isEmpty()) return;
    const QList<Turn> old = std::exchange(m_turns, {});
    for (const Turn &turn : old)
        emit turnRemoved(turn.id);
    m_turns = turns;
    for (const Turn &turn : m_turns)
        emit turnAdded(turn.id);
    emit turnsChanged();
    emit changed();
}

void AssistantModel::report(const QString &name) {
    if (onEvent) onEvent(name);
}

// --- commands

void AssistantModel::clear() {
    m_chatSessionID.reset();
    cancelRun();
    setTurns({});
    setBusy(false);
    setQuestion(QString());
    setScreen(OverlayScreen::chat());
    if (!m_isListening) setLines({});
    setStatus(QString(), false);
    report(QStringLiteral("newChat"));
}

void AssistantModel::copyAnswer() {
    QString text;
    if (m_screen == OverlayScreen::transcript()) {
        MeetingSession live;
        live.lines = lines();
        text = live.transcriptText();
        if (text.isEmpty()) return; // the clipboard keeps what the user put there
    } else {
        const auto answered = std::find_if(m_turns.crbegin(), m_turns.crend(),
                                           [](const Turn &t) { return !t.answer.isEmpty(); });
        if (answered == m_turns.crend()) return;
        text = answered->answer;
    }
    Clipboard::putText(text);
}

void AssistantModel::toggleHiddenFromShare() {
    setHiddenFromShare(!m_hiddenFromShare);
    AppSettings(m_services.prefs).setHideFromScreenShare(m_hiddenFromShare);
    if (onSharingChanged) onSharingChanged();
    report(QStringLiteral("eye"));
}

void AssistantModel::setDemoState(const DemoState &state) {
    setListening(state.isListening);
    setElapsed(state.elapsed);
    setLines(state.lines);
    setTurns(state.turns);
    setScreen(state.screen);
}

// --- asking

void AssistantModel::ask(const QString &question) {
    const QString q = question.trimmed();
    // On the history screen the text is the search: Return acts on the selected row.
    if (m_screen.kind() == OverlayScreen::Kind::history) return openHistorySelection(q);
    if (m_screen.isSession()) {
        if (const std::optional<MeetingSession> session = m_services.sessions.session(m_screen.sessionID())) {
            const QString display = q.isEmpty() ? AnswerPrompt::kSummarizeTitle : q;
            const QString request = q.isEmpty() ? AnswerPrompt::kSummarize : q;
            run(display, request, AnswerPrompt::sessionContext(*session), false, false);
            return;
        }
    }
    if (!q.isEmpty())
        run(q, q, std::nullopt, std::nullopt, false);
    else if (!lines().isEmpty())
        run(AnswerPrompt::kAnswerTheirQuestionTitle, AnswerPrompt::kAnswerTheirQuestion, std::nullopt,
            std::nullopt, false);
    else
        run(AnswerPrompt::kWhatsOnMyScreenTitle, AnswerPrompt::kWhatsOnMyScreen, std::nullopt, std::nullopt,
            true);
    report(QStringLiteral("ask"));
}

void AssistantModel::runQuickAction(QuickAction action) {
    run(QuickActions::title(action), QuickActions::request(action), std::nullopt, std::nullopt, false);
}

void AssistantModel::stopAnswer() {
    if (m_run) {
        // Nothing of the stopped run would clear it later.
        const bool checking = m_run->doubleChecking;
        cancelRun();
        if (checking) setStatus(QString(), false);
    }
    setBusy(false);
    bumpScroll();
}

void AssistantModel::run(const QString &display, const QString &request,
                         const std::optional<QString> &extraContext, std::optional<bool> screenshot,
                         bool fresh) {
    if (!m_services.api.token()) {
        setStatus(kSignInFirst, true);
        if (onNeedSettings) onNeedSettings();
        return;
    }
    cancelRun();

    auto r = std::make_shared<AnswerRun>();
    r->display = display;
    r->request = request;
    r->extraContext = extraContext;
    const AppSettings settings(m_services.prefs);
    if (!fresh) r->history = AnswerPrompt::history(m_turns);
    r->transcript = AnswerPrompt::recentTranscript(lines(), AnswerPrompt::kTranscriptLimit);
    r->sessionToken = liveToken();
    r->systemPrompt = AnswerPrompt::systemPrompt(settings.answerLanguage(),
                                                 m_services.modes.promptBlock(AnswerPrompt::kModeBlockLimit));
    r->model = settings.effectiveAnswerModel();
    r->wantsScreenshot = screenshot.value_or(settings.includeScreenshot());
    r->strict = r->wantsScreenshot && settings.accurateAnswers() && !extraContext && r->transcript.isEmpty();

    setScreen(OverlayScreen::chat());
    const Turn turn{QUuid::createUuid(), display, QString(), std::nullopt};
    r->turnID = turn.id;
    m_turns.append(turn);
    r->turnHint = m_turns.size() - 1;
    emit turnAdded(turn.id);
    emit turnsChanged();
    m_run = r;
    setBusy(true);
    setStatus(QString(), false);
    bumpScroll();

    if (!r->wantsScreenshot) return startAnswer(r);
    auto *watcher = new QFutureWatcher<ScreenshotResult>(this);
    r->pictureWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, r, watcher] {
        watcher->deleteLater();
        const QFuture<ScreenshotResult> future = watcher->future();
        ScreenshotResult shot;
        if (future.resultCount() > 0)
            shot = future.result();
        else
            shot.grabFailure = kScreenUnreadable;
        pictureArrived(r, shot);
    });
    watcher->setFuture(m_services.screen.capture(AnswerPrompt::kPictureMaxSide));
}

void AssistantModel::pictureArrived(const RunPtr &r, const ScreenshotResult &shot) {
    if (!isCurrent(r)) return;
    if (!shot.ok()) {
        // With nothing else to send there is no question left to answer.
        if (r->transcript.isEmpty() && !r->extraContext) return failRun(r, shot.errorText());
        setStatus(shot.errorText(), true);
        return startAnswer(r);
    }
    r->picture = shot.jpegBase64;
    showPicture(r, shot.jpegBase64);
    if (!r->strict) return startAnswer(r);
    auto *reader = new QFutureWatcher<QString>(this);
    r->textWatcher = reader;
    connect(reader, &QFutureWatcherBase::finished, this, [this, r, reader] {
        reader->deleteLater();
        const QFuture<QString> text = reader->future();
        textArrived(r, text.resultCount() > 0 ? text.result() : QString());
    });
    reader->setFuture(m_services.screen.recognize(shot, AnswerPrompt::kScreenTextLimit));
}

void AssistantModel::textArrived(const RunPtr &r, const QString &text) {
    if (!isCurrent(r)) return;
    r->screenText = text;
    startAnswer(r);
}

bool AssistantModel::isCurrent(const RunPtr &run) const {
    return run && run == m_run && !run->cancelled;
}

void AssistantModel::cancelRun() {
    if (!m_run) return;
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

qsizetype AssistantModel::turnIndex(const RunPtr &run) {
    if (run->turnHint >= 0 && run->turnHint < m_turns.size() && m_turns.at(run->turnHint).id == run->turnID)
        return run->turnHint;
    run->turnHint = -1;
    for (qsizetype i = m_turns.size() - 1; i >= 0; --i)
        if (m_turns.at(i).id == run->turnID) return run->turnHint = i;
    return -1;
}

// Decoding a full-size picture takes milliseconds: it runs beside the request, and the turn
// shows the picture once it is ready, unless the run was cancelled or its turn removed meanwhile.
void AssistantModel::showPicture(const RunPtr &r, const QString &base64) {
    auto *decoder = new QFutureWatcher<QByteArray>(this);
    connect(decoder, &QFutureWatcherBase::finished, this, [this, r, decoder] {
        decoder->deleteLater();
        if (r->cancelled) return;
        const qsizetype i = turnIndex(r);
        if (i < 0) return;
        m_turns[i].screenshot = decoder->result();
        emit turnChanged(r->turnID);
        emit turnsChanged();
        emit changed();
    });
    decoder->setFuture(QtConcurrent::run([base64] { return QByteArray::fromBase64(base64.toLatin1()); }));
}

void AssistantModel::startAnswer(const RunPtr &r) {
    const QString user = AnswerPrompt::userText(
        {r->extraContext, r->transcript, r->picture.has_value(), r->screenText, r->strict, r->request});
    const QList<ChatMessage> messages = AnswerPrompt::messages(r->systemPrompt, r->history, user, r->picture);
    const std::optional<QString> effort =
        r->strict ? std::optional<QString>(QStringLiteral("medium")) : std::nullopt;
    // The second opinion runs beside the answer, so the answer's first pieces do not wait for it.
    if (r->strict && r->picture) {
        r->checkStarted = true;
        r->check = OpenAIClient(m_services.api)
                       .complete(r->model, DoubleCheck::messages(*r->picture, r->screenText),
                                 QStringLiteral("check"), QStringLiteral("medium"), this,
                                 [this, r](const QString &text, const std::optional<APIError> &) {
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
                            if (error->code == PevrixAPI::kCancelled) return endRun(r);
                            failRun(r, error->description());
                        });
}

void AssistantModel::applyPiece(const RunPtr &r, const QString &piece) {
    if (!isCurrent(r)) return;
    const qsizetype i = turnIndex(r);
    if (i < 0) return;
    m_turns[i].answer += piece;
    emit turnChanged(r->turnID);
    emit turnsChanged();
    bumpScroll();
}

void AssistantModel::answerEnded(const RunPtr &r) {
    if (r->checkStarted) {
        if (const qsizetype i = turnIndex(r); i >= 0) {
            r->mainAnswers = DoubleCheck::mainAnswers(m_turns.at(i).answer);
            if (r->mainAnswers.isEmpty()) {
                // Nothing to compare: the check is not needed.
                if (r->check) r->check->cancel();
            } else {
                // A reply already in needs no waiting status.
                if (r->checkReply) return finishCheck(r);
                r->doubleChecking = true;
                setStatus(kDoubleChecking, false);
                return;
            }
        }
    }
    storeExchange(r);
    endRun(r);
}

void AssistantModel::checkReplied(const RunPtr &r, const QString &reply) {
    if (!isCurrent(r)) return;
    r->checkReply = reply;
    if (r->doubleChecking) finishCheck(r);
}

void AssistantModel::finishCheck(const RunPtr &r) {
    r->doubleChecking = false;
    const QStringList second = DoubleCheck::secondAnswers(r->checkReply.value_or(QString()));
    setStatus(QString(), false);
    if (const qsizetype i = turnIndex(r); i >= 0 && !second.isEmpty()) {
        m_turns[i].answer += DoubleCheck::verdict(r->mainAnswers, second);
        emit turnChanged(r->turnID);
        emit turnsChanged();
        bumpScroll();
    }
    storeExchange(r);
    endRun(r);
}

void AssistantModel::failRun(const RunPtr &r, const QString &message) {
    setStatus(message, true);
    if (const qsizetype i = turnIndex(r); i >= 0 && m_turns.at(i).answer.isEmpty()) {
        m_turns.removeAt(i);
        emit turnRemoved(r->turnID);
        emit turnsChanged();
        emit changed();
    }
    endRun(r);
}

void AssistantModel::storeExchange(const RunPtr &r) {
    const qsizetype i = turnIndex(r);
    if (i < 0) return;
    const SavedTurn turn{r->display, m_turns.at(i).answer};
    if (!joinSessionChat(r->sessionToken, turn)) saveChatTurn(turn);
}

void AssistantModel::endRun(const RunPtr &r) {
    // A check still running has nothing more to give.
    if (r->check) r->check->cancel();
    m_run.reset();
    setBusy(false);
    bumpScroll();
}

void AssistantModel::saveChatTurn(const SavedTurn &turn) {
    if (!AppSettings(m_services.prefs).saveChats() || turn.answer.isEmpty()) return;
    std::optional<MeetingSession> session;
    if (m_chatSessionID) session = m_services.sessions.session(*m_chatSessionID);
    if (!session) {
        session = MeetingSession{};
        session->id = QUuid::createUuid();
        session->title = AnswerPrompt::chatTitle(turn.question);
        session->startedAt = m_services.clock.now();
        session->kind = QStringLiteral("chat");
    }
    session->chat.append(turn);
    session->endedAt = m_services.clock.now();
    m_chatSessionID = session->id;
    // Kept in memory all the same; without a word it would be gone at the next reload.
    if (!m_services.sessions.save(*session)) {
        Log::write(QStringLiteral("save failed: ") + m_services.sessions.fileFor(session->id));
        setStatus(kCouldntSaveChat, true);
    }
}

} // namespace pevrix
