/*
 * Checks the state the model publishes to its views, with no real answer or session running.
 * Several tests load a state through setDemoState, call one action, then read the getters, the
 * signal counts, the clipboard or the fixture's events list. Preferences are shared between test
 * and model, so a value stored by the test reaches the model as a change from outside. The last
 * two tests need no model: they cover the comparison of screens and the texts of the quick
 * actions.
 */
#include "ModelFixture.h"
#include "assistant/AnswerPrompt.h"
#include "assistant/QuickAction.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class AssistantModelState : public ModelFixture {};

// Each turn gets a fresh id, which lets a removal signal be matched to its turn.
Turn turn(const QString &question, const QString &answer) {
    return {QUuid::createUuid(), question, answer, std::nullopt};
}

// A fixed UTC time, so the lines do not depend on when the test runs.
TranscriptLine line(const QString &speaker, const QString &text) {
    return {QUuid::createUuid(), speaker, text, QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC),
            std::nullopt};
}

} // namespace

TEST_F(AssistantModelState, StartsOnTheChatWithTheStoredHidingPreference) {
    AssistantModel &m = makeModel(false);
    EXPECT_EQ(m.screen(), OverlayScreen::chat());
    EXPECT_TRUE(m.turns().isEmpty());
    EXPECT_TRUE(m.lines().isEmpty());
    EXPECT_EQ(m.status(), "");
    EXPECT_FALSE(m.statusIsError());
    EXPECT_FALSE(m.isBusy());
    EXPECT_EQ(m.elapsedText(), "00:00");
    EXPECT_TRUE(m.hiddenFromShare()); // never stored

    // A model made after the value is stored has to start with it, without a change signal to tell
    // it.
    settings().setHideFromScreenShare(false);
    EXPECT_FALSE(makeModel(false).hiddenFromShare());
}

TEST_F(AssistantModelState, ToggleHidingTwiceRestoresModelAndPreference) {
    AssistantModel &m = makeModel(false);
    QSignalSpy announced(&prefs, &PreferencesStore::changed);
    QSignalSpy changed(&m, &AssistantModel::hiddenFromShareChanged);
    m.toggleHiddenFromShare();
    EXPECT_FALSE(m.hiddenFromShare());
    EXPECT_EQ(prefs.boolValue("hideFromScreenShare"), false);
    m.toggleHiddenFromShare();
    EXPECT_TRUE(m.hiddenFromShare());
    EXPECT_EQ(prefs.boolValue("hideFromScreenShare"), true);
    // One signal from the store and one from the model per toggle: the model's own write must not
    // come back to it as a second change.
    EXPECT_EQ(announced.count(), 2);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(events, QStringList({"eye", "eye"}));

    // Another window stores a value: the model shows it at once and reports nothing.
    settings().setHideFromScreenShare(false);
    EXPECT_FALSE(m.hiddenFromShare());
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(announced.count(), 3);
    EXPECT_EQ(events.size(), 2);
}

TEST_F(AssistantModelState, ClearKeepsTheLiveTranscriptOnlyDuringASession) {
    for (bool listening : {false, true}) {
        AssistantModel &m = makeModel(false);
        const QList<Turn> turns{turn("q1", "a1"), turn("q2", "a2")};
        // The values are listening, elapsed seconds, lines, turns and screen. Starting on the
        // transcript shows that clear also goes back to the chat.
        m.setDemoState({listening, 5, {line("Them", "hi")}, turns, OverlayScreen::transcript()});
        m.setQuestion("typed");
        QSignalSpy removed(&m, &AssistantModel::turnRemoved);
        m.clear();
        EXPECT_TRUE(m.turns().isEmpty());
        // Views learn of each removed turn by its id, oldest first, rather than from one reset.
        EXPECT_EQ(removed.count(), 2);
        EXPECT_EQ(removed.at(0).at(0).value<QUuid>(), turns[0].id);
        EXPECT_EQ(m.question(), "");
        EXPECT_EQ(m.screen(), OverlayScreen::chat());
        // While listening, the lines belong to the running session and stay; otherwise they go
        // with the chat.
        EXPECT_EQ(m.lines().size(), listening ? 1 : 0) << listening;
        EXPECT_FALSE(m.isBusy());
        EXPECT_EQ(events.last(), "newChat");
    }
}

TEST_F(AssistantModelState, CopyAnswerOnBothScreens) {
    AssistantModel &m = makeModel(false);
    QClipboard *clipboard = QGuiApplication::clipboard();

    // Chat: the newest answer that is not empty, verdict included.
    m.setDemoState({false, 0, {}, {turn("q1", "first\n\n\u2713 Double-checked"), turn("q2", "")}, {}});
    // A known text is set first, so that a copy which did nothing would show. The newest turn, q2,
    // has an empty answer, so the copy has to step back to q1.
    clipboard->setText("before");
    m.copyAnswer();
    EXPECT_EQ(clipboard->text(), QString("first\n\n\u2713 Double-checked"));

    // No answered turn: the clipboard stays as it was.
    m.setDemoState({false, 0, {}, {turn("q", "")}, {}});
    clipboard->setText("untouched");
    m.copyAnswer();
    EXPECT_EQ(clipboard->text(), "untouched");

    // Transcript: the live lines as transcript text; with none, the clipboard stays as it was.
    const QList<TranscriptLine> lines{line("You", "Hello"), line("Them", "Hi there")};
    m.setDemoState({true, 3, lines, {turn("q", "answer")}, OverlayScreen::transcript()});
    // The screen decides what is copied: the turn has an answer, but the transcript is showing.
    m.copyAnswer();
    // The expected text comes from the session's own transcriptText, so this test does not fix the
    // layout of a transcript; the check for "Them: Hi there" below proves that it is not empty.
    MeetingSession live;
    live.lines = lines;
    EXPECT_EQ(clipboard->text(), live.transcriptText());
    EXPECT_TRUE(clipboard->text().contains("Them: Hi there"));
    m.setDemoState({true, 3, {}, {turn("q", "answer")}, OverlayScreen::transcript()});
    clipboard->setText("mine");
    // With no lines the transcript screen does not fall back to the turn's answer.
    m.copyAnswer();
    EXPECT_EQ(clipboard->text(), "mine");
}

TEST_F(AssistantModelState, DemoStateSetsPublishedValuesAndNothingElse) {
    AssistantModel &m = makeModel(false);
    // The spies are made before the state is set, as a QSignalSpy records only what is emitted
    // after its construction.
    QSignalSpy added(&m, &AssistantModel::turnAdded), changed(&m, &AssistantModel::changed);
    const Turn t = turn("What's on my screen?", "**Answer:** D. All of the above.");
    m.setDemoState({true, 75, {line("Them", "hello")}, {t}, OverlayScreen::transcript()});
    EXPECT_TRUE(m.isListening());
    EXPECT_EQ(m.elapsed(), 75);
    // 75 seconds is one minute and 15 seconds.
    EXPECT_EQ(m.elapsedText(), "01:15");
    EXPECT_EQ(m.lines().size(), 1);
    EXPECT_EQ(m.turns(), QList<Turn>{t});
    EXPECT_EQ(m.screen(), OverlayScreen::transcript());
    EXPECT_EQ(added.count(), 1);
    // Only a lower bound, as how many general change signals setDemoState emits is not part of the
    // contract.
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(m.isBusy());
    // Setting a state is no user action and no new content: it asks for no scrolling, reports no
    // event and stores no session.
    EXPECT_EQ(m.scrollTick(), 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(sessions.sessions().isEmpty());
}

TEST_F(AssistantModelState, WritableViewStateAnnouncesItsChanges) {
    AssistantModel &m = makeModel(false);
    QSignalSpy screen(&m, &AssistantModel::screenChanged), question(&m, &AssistantModel::questionChanged),
        row(&m, &AssistantModel::historySelectionChanged), changed(&m, &AssistantModel::changed);
    m.setScreen(OverlayScreen::history());
    // Setting the same screen again must be silent, so the three setters give one signal each and
    // changed fires three times, not four.
    m.setScreen(OverlayScreen::history());
    m.setQuestion("pricing");
    m.setHistorySelection(2);
    EXPECT_EQ(screen.count(), 1);
    EXPECT_EQ(question.count(), 1);
    EXPECT_EQ(row.count(), 1);
    EXPECT_EQ(changed.count(), 3);
}

TEST(OverlayScreen, SessionPagesDifferByIdAndTranscriptFlag) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    EXPECT_EQ(OverlayScreen::session(a, false), OverlayScreen::session(a, false));
    // The same session has two distinct pages, told apart by the flag alone.
    EXPECT_NE(OverlayScreen::session(a, false), OverlayScreen::session(a, true));
    EXPECT_NE(OverlayScreen::session(a, false), OverlayScreen::session(b, false));
    EXPECT_NE(OverlayScreen::chat(), OverlayScreen::transcript());
    // The empty braces passed as the screen in the copy test rely on this default.
    EXPECT_EQ(OverlayScreen(), OverlayScreen::chat());
}

TEST(QuickAction, MenuOrderAndTheAssistRequest) {
    QStringList titles;
    // The menu takes its order from all(), so the list of titles pins both the order and the
    // wording.
    for (QuickAction a : QuickActions::all())
        titles << QuickActions::title(a);
    EXPECT_EQ(titles,
              QStringList({"Answer their question", "What should I say?", "Follow-up questions", "Recap"}));
    // Assist sends the same text constant that the prompt code defines, so the two cannot drift
    // apart.
    EXPECT_EQ(QuickActions::request(QuickAction::Assist), AnswerPrompt::kAnswerTheirQuestion);
    EXPECT_TRUE(
        QuickActions::request(QuickAction::WhatToSay).contains(QString::fromUtf8("1\u20133 natural")));
}
