#include "AssistantModel.h"

#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

#include <QClipboard>
#include <QGuiApplication>

namespace pevrix {

AssistantModel::Services AssistantModel::Services::standard() {
    return {PreferencesStore::standard(), SessionStore::shared(), ModeStore::shared(),
            ReminderClock::system()};
}

AssistantModel::AssistantModel(const Services &services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_hiddenFromShare(AppSettings(services.prefs).hideFromScreenShare()) {}

AssistantModel::~AssistantModel() = default;

QString AssistantModel::elapsedText(int s) {
    const int minutes = (s % 3600) / 60, seconds = s % 60;
    if (s < 3600) return QString::asprintf("%02d:%02d", minutes, seconds);
    return QString::asprintf("%d:%02d:%02d", s / 3600, minutes, seconds);
}

// --- published state

void AssistantModel::setQuestion(const QString &question) {
    if (m_question == question) return;
    m_question = question;
    emit questionChanged();
    emit changed();
}

void AssistantModel::setScreen(const OverlayScreen &screen) {
    if (m_screen == screen) return;
    m_screen = screen;
    emit screenChanged();
    emit changed();
}

void AssistantModel::setHistorySelection(int row) {
    if (m_historySelection == row) return;
    m_historySelection = row;
    emit historySelectionChanged();
    emit changed();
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
    if (m_isBusy == busy) return;
    m_isBusy = busy;
    emit isBusyChanged();
    emit changed();
}

void AssistantModel::bumpScroll() {
    ++m_scrollTick;
    emit scrollTickChanged();
    emit changed();
}

void AssistantModel::setListening(bool on) {
    if (m_isListening == on) return;
    m_isListening = on;
    emit isListeningChanged();
    emit changed();
}

void AssistantModel::setElapsed(int seconds) {
    if (m_elapsed == seconds) return;
    m_elapsed = seconds;
    emit elapsedChanged();
    emit changed();
}

void AssistantModel::setLines(const QList<TranscriptLine> &lines) {
    if (m_lines == lines) return;
    m_lines = lines;
    emit linesChanged();
    emit changed();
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
        live.lines = m_lines;
        text = live.transcriptText();
    } else {
        const auto answered = std::find_if(m_turns.crbegin(), m_turns.crend(),
                                           [](const Turn &t) { return !t.answer.isEmpty(); });
        if (answered == m_turns.crend()) return;
        text = answered->answer;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void AssistantModel::toggleHiddenFromShare() {
    m_hiddenFromShare = !m_hiddenFromShare;
    emit hiddenFromShareChanged();
    emit changed();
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

} // namespace pevrix
