/*
 * Drives the whole overlay through keys, clicks and model changes, then checks widget state,
 * geometry and rendered pixels. The usual path is to set state through the model or its peer,
 * settle so that the view syncs and follows its height, and read the widgets. Tests that need a
 * start state make the model first and the view second. Streaming tests hold a reply open at the
 * fake service, so that a stop or a second question lands while an answer is still coming. The
 * pixel checks work on pictures of the view drawn over a known backdrop.
 */
#include "OverlayFixture.h"
#include "overlay/ChatView.h"
#include "overlay/OverlayBars.h"
#include "overlay/TranscriptView.h"
#include "viewkit/Fonts.h"
#include "viewkit/IconSlot.h"
#include "viewkit/MarkdownView.h"
#include "viewkit/Palette.h"
#include "viewkit/ThinkingDots.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace pevrix::test {
namespace {

// Each turn gets a fresh id, so a test that later sends pieces to a turn must keep the list it
// passed to the model and take the id from there.
Turn turn(const QString &question, const QString &answer, std::optional<QByteArray> shot = std::nullopt) {
    return {QUuid::createUuid(), question, answer, shot};
}

using OverlayViewTest = OverlayTest;

TEST_F(OverlayViewTest, IdleIsTwoBars) {
    OverlayView &v = makeView();
    EXPECT_TRUE(v.body()->isHidden());
    // The question bar takes 50 and the toolbar 43, which makes 93; one extra pixel is allowed.
    EXPECT_GE(v.reportedHeight(), 93);
    EXPECT_LE(v.reportedHeight(), 94);
    EXPECT_EQ(v.height(), v.reportedHeight());
    // Without a report the next line would read the last entry of an empty list.
    ASSERT_FALSE(heights.isEmpty());
    EXPECT_EQ(heights.last(), v.reportedHeight());
    const QImage image = picture("overlay-idle");
    EXPECT_EQ(image.height(), v.reportedHeight());
    // The corners outside the rounded panel stay clear.
    EXPECT_TRUE(pixelNear(image, {0, 0}, backdrop()));
    EXPECT_EQ(v.questionField()->placeholderText(), "Ask anything about your screen");
}

TEST_F(OverlayViewTest, StatusLineColours) {
    // Staying signed out makes the ask fail before any answer, which brings up an error status in
    // a chat without turns. That status alone must open the body.
    OverlayView &v = makeView(false);
    v.questionField()->setFocus();
    QTest::keyClicks(v.questionField(), "Hi");
    QTest::keyClick(v.questionField(), Qt::Key_Return);
    settle();
    ASSERT_FALSE(v.statusLine()->isHidden());
    EXPECT_EQ(v.statusLine()->text(), "Sign in to Pevrix first.");
    QColor rec = Palette::rec();
    rec.setAlphaF(0.9f);
    EXPECT_EQ(v.statusLine()->palette().color(QPalette::WindowText), rec);
    EXPECT_FALSE(v.body()->isHidden());
    picture("overlay-status-error");
    // Signed out: the question comes back to the empty field.
    EXPECT_EQ(model->question(), "Hi");
    EXPECT_EQ(v.questionField()->text(), "Hi");

    // The same line now carries a status that isn't an error, so its colour has to change along
    // with its text.
    AssistantModelPeer::setStatus(*model, "Double-checking\u2026", false);
    settle();
    EXPECT_EQ(v.statusLine()->palette().color(QPalette::WindowText), Palette::faint());
    const QImage image = picture("overlay-status");
    // The line's geometry is relative to its parent inside the body, while the picture covers the
    // whole view, so the body's offset is added.
    EXPECT_TRUE(hasInk(image, v.statusLine()->geometry().translated(v.body()->geometry().topLeft())));
}

TEST_F(OverlayViewTest, TallChatIsPinnedAtMaxBodyAndScrolledToTheEnd) {
    makeModel();
    QList<Turn> turns;
    // Six wrapped questions with list answers are far taller than the limit of 380, which the
    // check on the content height below confirms.
    for (int i = 0; i < 6; ++i)
        turns << turn(
            QString("Question %1 that is long enough to wrap inside its bubble when the words go on and on")
                .arg(i),
            QString("Answer %1\n\n- one\n- two\n- three").arg(i));
    model->setDemoState({false, 0, {}, turns, OverlayScreen::chat()});
    OverlayView &v = makeView();
    EXPECT_EQ(v.body()->height(), 380);
    EXPECT_GT(layout.bodyContentHeight(), 380);
    // Question bar, pinned body and toolbar: 50 + 380 + 43 = 473. The panel grows no further,
    // however long the chat gets.
    EXPECT_NEAR(v.reportedHeight(), 50 + 380 + 43, 1);

    // A new piece keeps the newest text in view.
    AssistantModelPeer::applyPiece(*model, turns.last().id, "\n\nMore text at the end.");
    settle();
    QScrollBar *bar = v.body()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    // With nothing to scroll, value and maximum would both be 0 and the check above would pass
    // without proving anything.
    EXPECT_GT(bar->maximum(), 0);

    // A status that comes once the answer has ended (a save the disk refused) shows under it, in
    // view.
    const int answerEnd = bar->maximum();
    AssistantModelPeer::setStatus(*model, "Couldn't save the chat.", true);
    settle();
    ASSERT_FALSE(v.statusLine()->isHidden());
    EXPECT_GT(bar->maximum(), answerEnd);
    EXPECT_EQ(bar->value(), bar->maximum());

    // The panel lowers the limit on a short screen.
    layout.setMaxBody(200);
    // The new limit reaches the body only through a sync, so the height is read after settling.
    settle();
    EXPECT_EQ(v.body()->height(), 200);
    picture("overlay-tall-chat");

    // Questions sit on the right; even the ones long enough to wrap may not reach further left
    // than 137, with half a pixel of slack.
    for (TurnView *t : v.chat()->turnViews())
        EXPECT_GE(t->questionRow()->bubbleRect().left(), 137 - 0.5);
}

TEST_F(OverlayViewTest, BubblesDotsAndPill) {
    makeModel();
    // The four turns are a plain one, one with a readable picture, one whose picture bytes can't
    // be decoded and one with a very long question. None has an answer yet.
    QList<Turn> turns{turn("First", ""), turn("Second with a picture", "", jpeg()),
                      turn("Broken picture", "", QByteArray("not a jpeg")),
                      turn(QString("A long question ").repeated(20), "")};
    model->setDemoState({false, 0, {}, turns, OverlayScreen::chat()});
    AssistantModelPeer::setBusy(*model, true);
    OverlayView &v = makeView();
    const QList<TurnView *> views = v.chat()->turnViews();
    ASSERT_EQ(views.size(), 4);
    // Busy concerns the newest turn only. The three earlier turns also lack an answer, but they
    // must not look as if one were coming.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(views[i]->dots()->isVisible(), i == 3) << i;
    // The pill needs a picture that can be decoded. Bytes alone, as in the third turn, don't bring
    // it up.
    EXPECT_TRUE(views[1]->questionRow()->pill()->isVisible());
    EXPECT_FALSE(views[2]->questionRow()->pill()->isVisible());
    EXPECT_FALSE(views[0]->questionRow()->pill()->isVisible());
    const QImage image = picture("overlay-bubbles");
    const QRect body = v.body()->geometry();
    for (TurnView *t : views) {
        const QRectF bubble = t->questionRow()->bubbleRect();
        EXPECT_GE(bubble.left(), 137 - 0.5);
        // The bubble's fill shows left of its text.
        const QPoint at =
            t->questionRow()->mapTo(&v, bubble.topLeft().toPoint() + QPoint(6, int(bubble.height() / 2)));
        // The long last question may push earlier bubbles out of the scrolled body, and those
        // aren't in the picture, so only points inside the body are tested.
        if (body.contains(at)) {
            EXPECT_TRUE(hasInk(image, QRect(at, QSize(2, 2)), Palette::card(), 2)) << at.x();
        }
    }
    QImage opened;
    // The callback must be in place before the click, as it is the only way the test gets hold of
    // the opened picture.
    v.chat()->showPicture = [&](const QImage &image) { opened = image; };
    views[1]->questionRow()->pill()->click();
    // This is the default size of the test JPEG, so the picture arrives in full and not as a
    // thumbnail.
    EXPECT_EQ(opened.size(), QSize(40, 30));

    // The first piece replaces the dots.
    AssistantModelPeer::applyPiece(*model, turns.last().id, "Hello");
    settle();
    EXPECT_FALSE(views[3]->dots()->isVisible());
    EXPECT_EQ(views[3]->answer()->text(), "Hello");
}

TEST_F(OverlayViewTest, APieceTouchesOnlyItsTurn) {
    makeModel();
    QList<Turn> turns{turn("One", "First answer"), turn("Two", "Second answer"), turn("Three", "Third")};
    model->setDemoState({false, 0, {}, turns, OverlayScreen::chat()});
    OverlayView &v = makeView();
    const QList<TurnView *> views = v.chat()->turnViews();
    // makeView has already settled, so the counts include the first rendering and only updates
    // caused by the pieces are measured.
    const int before0 = views[0]->answerUpdates(), before1 = views[1]->answerUpdates();
    const int before2 = views[2]->answerUpdates();
    // No events run between the five calls, so they are all waiting when the view next syncs.
    for (int i = 0; i < 5; ++i)
        AssistantModelPeer::applyPiece(*model, turns[2].id, " more");
    settle();
    EXPECT_EQ(views[0]->answerUpdates(), before0);
    EXPECT_EQ(views[1]->answerUpdates(), before1);
    // Five pieces in one pass: one update.
    EXPECT_EQ(views[2]->answerUpdates(), before2 + 1);
    EXPECT_EQ(views[2]->answer()->text(), "Third more more more more more");
}

TEST_F(OverlayViewTest, ReturnEmptiesTheFieldAndAsks) {
    OverlayView &v = makeView();
    v.questionField()->setFocus();
    QTest::keyClicks(v.questionField(), "Which planet is red?");
    EXPECT_EQ(model->question(), "Which planet is red?");
    QTest::keyClick(v.questionField(), Qt::Key_Return);
    // Checked without settling: the field has to be empty as soon as Return is handled, long
    // before the answer arrives.
    EXPECT_EQ(v.questionField()->text(), "");
    EXPECT_EQ(model->question(), "");
    // Both conditions are needed, because a model that never asked anything wouldn't be busy
    // either.
    ASSERT_TRUE(waitFor([&] { return !model->isBusy() && chats().size() == 1; }, 10000));
    EXPECT_TRUE(requestText(chats().first()).contains("Which planet is red?"));
    settle();
    ASSERT_EQ(v.chat()->turnViews().size(), 1);
    EXPECT_EQ(v.chat()->turnViews().first()->questionRow()->question(), "Which planet is red?");
    // No reply was queued, so this is the fixture's standard answer. The text is the Markdown
    // source, with its asterisks.
    EXPECT_EQ(v.chat()->turnViews().first()->answer()->text(), "**Answer:** Mars");
    EXPECT_EQ(v.toolbar()->rightButton()->title(), "New Chat");
}

TEST_F(OverlayViewTest, DownOpensHistoryOnlyFromAnEmptyFieldAndChat) {
    OverlayView &v = makeView();
    v.questionField()->setFocus();
    // With text in the field, Down must leave the screen alone.
    QTest::keyClicks(v.questionField(), "abc");
    QTest::keyClick(v.questionField(), Qt::Key_Down);
    EXPECT_EQ(model->screen(), OverlayScreen::chat());
    // QLineEdit sends no textEdited for a change made by code, so the model's question is emptied
    // as well; both have to be empty for the next key press.
    v.questionField()->clear();
    model->setQuestion(QString());
    QTest::keyClick(v.questionField(), Qt::Key_Down);
    EXPECT_EQ(model->screen(), OverlayScreen::history());
    settle();
    EXPECT_FALSE(v.searchField()->isHidden());
    EXPECT_TRUE(v.historyFooter()->isVisible());
    // History has a fixed height of its own, above the 380 that limits a chat.
    EXPECT_EQ(v.body()->height(), 480);
    QTest::keyClick(v.searchField(), Qt::Key_Escape);
    EXPECT_EQ(model->screen(), OverlayScreen::chat());

    // The field is empty again, but now the chat has a turn, and that alone must keep Down from
    // opening history.
    model->setDemoState({false, 0, {}, {turn("Q", "A")}, OverlayScreen::chat()});
    settle();
    QTest::keyClick(v.questionField(), Qt::Key_Down);
    EXPECT_EQ(model->screen(), OverlayScreen::chat());
}

TEST_F(OverlayViewTest, StopDuringAHeldStreamShowsNoLaterPiece) {
    // The service sends the first piece and then waits, so the stop below is sure to come before
    // the later piece.
    replies << FakeService::Reply::events()
                   .event(chatPiece("First piece"))
                   .hold()
                   .event(chatPiece(" later piece"))
                   .event("[DONE]");
    OverlayView &v = makeView();
    model->setQuestion("Tell me");
    v.send();
    // The first piece must have arrived before the stop; otherwise there would be no partial
    // answer to keep.
    ASSERT_TRUE(waitFor(
        [&] { return !model->turns().isEmpty() && model->turns().last().answer == "First piece"; }, 10000));
    settle();
    ASSERT_TRUE(v.sendButton()->isVisible());
    v.sendButton()->click(); // busy: the stop control
    // The stop takes effect at once, while the service is still holding the rest of the stream.
    EXPECT_FALSE(model->isBusy());
    service.releaseHeld();
    // The condition is never true, so this runs events for the full 300 ms and its result means
    // nothing.
    waitFor([] { return false; }, 300); // gives a late piece the chance to arrive
    settle();
    EXPECT_EQ(v.chat()->turnViews().last()->answer()->text(), "First piece");
    // A stop does not give the question back.
    EXPECT_EQ(model->question(), "");
}

TEST_F(OverlayViewTest, FailedAskGivesTheQuestionBack) {
    replies << FakeService::Reply::error(500, "server_error", "The service failed.");
    OverlayView &v = makeView();
    model->setQuestion("Will this fail?");
    v.send();
    // Sending empties the question straight away. It comes back only once the failure is known, as
    // checked further down.
    EXPECT_EQ(model->question(), "");
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }, 10000));
    settle();
    // A failed ask leaves no turn behind, so the chat doesn't show a question without an answer.
    EXPECT_TRUE(model->turns().isEmpty());
    EXPECT_TRUE(model->statusIsError());
    EXPECT_EQ(model->question(), "Will this fail?");
    EXPECT_EQ(v.questionField()->text(), "Will this fail?");

    // Not when the user typed something else meanwhile.
    replies << FakeService::Reply::error(500, "server_error", "The service failed.");
    // The question restored by the first failure is sent again, so this ask needs no new text.
    v.send();
    // No events have run since the send, so the new text is in place before the failure can be
    // handled.
    model->setQuestion("newer");
    ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }, 10000));
    settle();
    EXPECT_EQ(model->question(), "newer");
}

TEST_F(OverlayViewTest, QuickActionWhileStreaming) {
    replies << FakeService::Reply::events().event(chatPiece("Slow")).hold().event("[DONE]");
    OverlayView &v = makeView();
    model->setQuestion("First question");
    v.send();
    // A held reply proves that the first answer is still open when the quick action starts.
    ASSERT_TRUE(waitFor([&] { return service.held() > 0; }, 10000));
    v.chat()->showPicture = nullptr;
    v.showLogoMenu();
    ASSERT_EQ(menus.size(), 1);
    ASSERT_EQ(menus[0][3].title, "Recap");
    // Starting the action cuts the first answer short. Its own request finds the reply queue empty
    // and gets the standard answer, which ends the busy state.
    menus[0][3].action();
    ASSERT_TRUE(waitFor([&] { return chats().size() == 2 && !model->isBusy(); }, 10000));
    settle();
    // The interrupted question keeps its turn, so the recap becomes the second one.
    ASSERT_EQ(model->turns().size(), 2);
    EXPECT_EQ(model->turns().last().question, "Recap");
    // The service gets the full wording of the action, while the turn shows just the short title.
    EXPECT_TRUE(requestText(chats().last()).contains(QuickActions::request(QuickAction::Recap)));
    EXPECT_EQ(v.chat()->turnViews().last()->questionRow()->question(), "Recap");
    // Released only after the checks, so the recap can't have succeeded merely because the first
    // stream had ended.
    service.releaseHeld();
}

TEST_F(OverlayViewTest, LogoClicks) {
    OverlayView &v = makeView();
    int settings = 0, hidden = 0, quits = 0, installs = 0;
    model->onOpenSettings = [&] { ++settings; };
    model->onHide = [&] { ++hidden; };
    v.onQuit = [&] { ++quits; };
    v.onInstallUpdate = [&] { ++installs; };
    LogoButton *logo = v.toolbar()->logo();
    // A right click and a left click with Control both open the menu and must not open the
    // settings as well; only the plain left click does that.
    QTest::mouseClick(logo, Qt::RightButton);
    EXPECT_EQ(menus.size(), 1);
    EXPECT_EQ(settings, 0);
    QTest::mouseClick(logo, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(menus.size(), 2);
    EXPECT_EQ(settings, 0);
    QTest::mouseClick(logo, Qt::LeftButton);
    EXPECT_EQ(settings, 1);

    // Without an update the row opens the settings; an update found meanwhile installs.
    std::optional<QString> offer;
    // The lambda reads `offer` by reference on each call, so changing the variable later alters
    // what the view is told.
    v.updateOffer = [&] { return offer; };
    v.showLogoMenu();
    // This copy of the rows is made while no update is offered, and it stays in use after the
    // offer changes.
    const QList<OverlayView::MenuItem> items = menus.last();
    ASSERT_EQ(items.size(), 13);
    EXPECT_EQ(items[9].title, "Check for Updates");
    // Rows 4 and 10 are the separators and carry no action, so calling one of them would throw.
    EXPECT_FALSE(items[4].action);
    EXPECT_FALSE(items[10].action);
    // The old row still says "Check for Updates", but its action asks for the offer again when it
    // runs, and so installs.
    offer = "9.9";
    items[9].action();
    EXPECT_EQ(installs, 1);
    offer.reset();
    items[9].action();
    // The plain left click was the first opening of the settings; this row makes it two.
    EXPECT_EQ(settings, 2);
    items[11].action();
    items[12].action();
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(quits, 1);
    offer = "9.9";
    v.showLogoMenu();
    EXPECT_EQ(menus.last()[9].title, "Update to Pevrix 9.9");
}

TEST_F(OverlayViewTest, LiveCaption) {
    makeModel();
    // Listening is set before the view exists. It must open the body by itself, without any turn.
    AssistantModelPeer::setListening(*model, true);
    OverlayView &v = makeView();
    EXPECT_FALSE(v.body()->isHidden());
    EXPECT_EQ(v.chat()->caption()->shownTexts(), QStringList{"Listening\u2026 start talking."});
    EXPECT_EQ(v.questionField()->placeholderText(), "Ask anything");
    // At 13 seconds with no line heard, the caption changes from its first text to the one about
    // the microphone.
    AssistantModelPeer::setElapsed(*model, 13);
    settle();
    EXPECT_TRUE(v.chat()->caption()->shownTexts().first().contains("nothing heard yet"));
    AssistantModelPeer::setPaused(*model, true);
    settle();
    EXPECT_EQ(v.chat()->caption()->shownTexts(), QStringList{"Paused"});
    EXPECT_FALSE(v.chat()->caption()->dotLive());
    AssistantModelPeer::setPaused(*model, false);
    // Three lines arrive but the caption keeps the last two, so "Hello there" is missing below.
    // The hint follows them as a third text.
    for (const auto &l :
         {line("You", "Hello there"), line("Them", "What is your notice period?"), line("You", "Two weeks")})
        AssistantModelPeer::appendLine(*model, l);
    settle();
    EXPECT_EQ(
        v.chat()->caption()->shownTexts(),
        (QStringList{"Them: What is your notice period?", "You: Two weeks",
                     "Press Super+\u21A9 for help with what they just said \u00B7 grid icon for the full "
                     "transcript"}));
    picture("overlay-caption");
    // Unbound, the hint drops the shortcut.
    HotKeyBindings unbound = HotKeyBinding::defaults();
    // A default binding holds no keys. The other shortcuts keep their defaults, so only the hint
    // for asking should change.
    unbound[HotKeyAction::ask] = HotKeyBinding{};
    v.setBindings(unbound);
    settle();
    EXPECT_TRUE(v.chat()->caption()->shownTexts().last().startsWith("Ask for help"));
}

TEST_F(OverlayViewTest, TranscriptByIdWithTranslation) {
    makeModel();
    AssistantModelPeer::setListening(*model, true);
    const TranscriptLine a = line("You", "Good morning"), b = line("Them", "Bonjour à tous");
    AssistantModelPeer::setLines(*model, {a, b});
    model->setScreen(OverlayScreen::transcript());
    OverlayView &v = makeView();
    TranscriptText *text = v.transcript()->text();
    ASSERT_EQ(text->count(), 2);
    EXPECT_EQ(text->plainText(), "You\nGood morning\nThem\nBonjour à tous");
    // The copy keeps the id of `b`, so the change finds the existing entry and adds the
    // translation in place, without a new line.
    TranscriptLine translated = b;
    translated.translation = "Hello everyone";
    AssistantModelPeer::changeLine(*model, translated);
    const TranscriptLine c = line("You", "Thanks");
    AssistantModelPeer::appendLine(*model, c);
    settle();
    // Comparing ids as well as text shows that the entry was changed and not replaced by another
    // with the same words.
    EXPECT_EQ(text->ids(), (QList<QUuid>{a.id, b.id, c.id}));
    EXPECT_EQ(text->plainText(), "You\nGood morning\nThem\nBonjour à tous\nHello everyone\nYou\nThanks");
    // A line inserted in its place by time.
    QList<TranscriptLine> lines = model->lines();
    const TranscriptLine early = line("Them", "Earlier words");
    lines.insert(1, early);
    // The list is changed before the signal goes out, so a receiver can look up the new id in the
    // model's lines.
    AssistantModelPeer::setLines(*model, lines);
    emit model->lineInserted(early.id);
    settle();
    EXPECT_EQ(text->ids(), (QList<QUuid>{a.id, early.id, b.id, c.id}));
    const QImage image = picture("overlay-transcript");
    // The translation is drawn in light blue.
    const QRect area(text->mapTo(&*view, QPoint(0, 0)), text->size());
    bool blue = false;
    // Only the first 200 columns are searched, and rows past the picture's end are skipped, since
    // the text can be taller than what is visible.
    for (int y = area.top(); y < area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x < area.left() + 200; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Grey text has equal channels and can't pass. Blue must be both bright and more than
            // 40 above red: (120, 170, 230) would count, (200, 200, 200) wouldn't.
            if (c.blue() > 150 && c.blue() - c.red() > 40) blue = true;
        }
    EXPECT_TRUE(blue);
    // Copy Transcript and Back.
    static_cast<PlainButton *>(v.transcript()->backButton())->click();
    EXPECT_EQ(model->screen(), OverlayScreen::chat());
}

TEST_F(OverlayViewTest, TranscriptSpacesGoBetweenLinesOnly) {
    makeModel();
    const QString wrapped = QString("A long answer that goes on and on. ").repeated(6);
    // The entries give 2 + 3 + 2 + 3 = 10 blocks: a speaker and a text each, plus a translation in
    // the second and fourth.
    AssistantModelPeer::setLines(*model, {line("You", "Good morning"), line("Them", "Bonjour", "Hello"),
                                          line("You", wrapped), line("Them", "Merci", wrapped)});
    model->setScreen(OverlayScreen::transcript());
    OverlayView &v = makeView();
    TranscriptText *text = v.transcript()->text();
    // Each block's lines as (top, foot) in the document, after the empty first block.
    struct Block {
        QList<std::pair<qreal, qreal>> lines;
    };
    QList<Block> blocks;
    for (QTextBlock b = text->document().begin().next(); b.isValid(); b = b.next()) {
        const QTextLayout *layout = b.layout();
        Block block;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine l = layout->lineAt(i);
            // A line's y is relative to its block, so the block's position is added to compare
            // lines from different blocks.
            const qreal top = layout->position().y() + l.y();
            block.lines.append({top, top + l.height()});
        }
        blocks.append(block);
    }
    // Speaker, text, [translation] per entry: 3.6 inside an entry, 14.4 between entries.
    const QList<qreal> gaps{3.6, 14.4, 3.6, 3.6, 14.4, 3.6, 14.4, 3.6, 3.6};
    ASSERT_EQ(blocks.size(), gaps.size() + 1);
    for (qsizetype i = 0; i < gaps.size(); ++i)
        EXPECT_NEAR(blocks[i + 1].lines.first().first - blocks[i].lines.last().second, gaps[i], 0.5) << i;
    // Wrapped text and translation: 5.4 and 5.184 between their lines.
    const std::pair<qsizetype, qreal> spaced[] = {{6, 5.4}, {9, 5.184}};
    // Block 6 is the long answer and block 9 the long translation, counted from 0.
    for (const auto &[index, spacing] : spaced) {
        // With a single line the loop below would check nothing, so the text has to wrap.
        ASSERT_GT(blocks[index].lines.size(), 1) << index;
        for (qsizetype k = 1; k < blocks[index].lines.size(); ++k)
            EXPECT_NEAR(blocks[index].lines[k].first - blocks[index].lines[k - 1].second, spacing, 0.5)
                << index;
    }
    // The text ends at its last line's foot; the panel's padding of 21.6 follows.
    const qreal foot = blocks.last().lines.last().second - blocks.first().lines.first().first;
    // The widget is exactly as tall as its lines, from first top to last foot. Spacing kept after
    // the last line would show up here.
    EXPECT_NEAR(text->height(), foot, 1);
    const int bottom = text->mapTo(v.transcript(), QPoint(0, text->height())).y();
    EXPECT_NEAR(v.transcript()->subBar()->y() - bottom, 21.6, 1);
}

TEST_F(OverlayViewTest, TranscriptEmptyTexts) {
    makeModel();
    model->setScreen(OverlayScreen::transcript());
    OverlayView &v = makeView();
    EXPECT_EQ(v.transcript()->emptyLabel()->text(), "No transcript yet.");
    // The empty text keeps a minimum height, so the transcript screen doesn't shrink to a single
    // line.
    EXPECT_GE(v.transcript()->emptyLabel()->height(), 108);
    AssistantModelPeer::setListening(*model, true);
    settle();
    EXPECT_EQ(v.transcript()->emptyLabel()->text(), "Transcript will appear as people speak.");
    // The transcript screen offers a new chat even though there are no turns.
    EXPECT_EQ(v.toolbar()->rightButton()->title(), "New Chat");
}

TEST_F(OverlayViewTest, MiddleGroupStaysCentred) {
    OverlayView &v = makeView();
    // Worked out from the current geometry on each call, so it can be compared before and after
    // the group changes its width.
    const auto centre = [&] {
        const QRect g = v.toolbar()->middle()->geometry();
        return g.left() + g.width() / 2.0;
    };
    EXPECT_NEAR(centre(), OverlayView::width / 2.0, 1);
    const int before = v.toolbar()->middle()->width();
    int starts = 0;
    // The command is replaced by one that only marks the model as listening, so the test needs no
    // real audio.
    v.commands.startListening = [&] {
        ++starts;
        AssistantModelPeer::setListening(*model, true);
    };
    v.toolbar()->startButton()->click();
    settle();
    EXPECT_EQ(starts, 1);
    // The group must really have grown; otherwise the centring check that follows would prove
    // nothing new.
    EXPECT_GT(v.toolbar()->middle()->width(), before);
    EXPECT_NEAR(centre(), OverlayView::width / 2.0, 1);
    EXPECT_TRUE(v.toolbar()->stopButton()->isVisible());
    EXPECT_EQ(v.toolbar()->clock()->text(), "00:00");
    // An hour brings in a third part, "00:00" becoming "1:00:00", so the group widens again and
    // has to be centred once more.
    AssistantModelPeer::setElapsed(*model, 3600);
    settle();
    EXPECT_EQ(v.toolbar()->clock()->text(), "1:00:00");
    EXPECT_NEAR(centre(), OverlayView::width / 2.0, 1);
    picture("overlay-listening-toolbar");
}

// The foot of the first line of ink inside `area`: for text without descenders, its baseline.
int firstBaseline(const QImage &image, const QRect &area) {
    // The top left pixel is taken as background, so the area must not begin on ink. It also needs
    // at least one row and has to lie inside the image.
    const QColor ground = image.pixelColor(area.topLeft());
    QList<int> ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int strongest = 0;
        for (int x = area.left(); x <= area.right(); ++x)
            strongest =
                std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - ground.lightness()));
        ink.append(strongest);
    }
    // Rows are judged against the strongest one, which lets text of different colours be measured
    // alike. In an area without ink the peak is 0 and the result is its bottom row.
    const int peak = *std::max_element(ink.cbegin(), ink.cend());
    int y = 0;
    // A row counts as ink from 40% of the peak: with a peak of 200, rows below 80 are skipped.
    // Faint smoothing at the edges of letters is left out this way.
    while (y < ink.size() && ink[y] * 5 < peak * 2)
        ++y;
    // Goes on to the last row of the first inked run, which is the foot of the first text line.
    while (y + 1 < ink.size() && ink[y + 1] * 5 >= peak * 2)
        ++y;
    return area.top() + y;
}

TEST_F(OverlayViewTest, CaptionSpeakerSitsOnTheTextsFirstBaseline) {
    makeModel();
    AssistantModelPeer::setListening(*model, true);
    OverlayView &v = makeView();
    // No descenders, so each line's ink ends on its baseline; the second text wraps.
    AssistantModelPeer::appendLine(*model, line("Them", "Hello there"));
    AssistantModelPeer::appendLine(
        *model,
        line("You", "Let me note the three items the client wanted on the invoice and the total nominal "
                    "sum in the other column of the sheet"));
    settle();
    const QImage image = picture("overlay-caption-baselines");
    LiveCaption *caption = v.chat()->caption();
    for (int i = 0; i < 2; ++i) {
        const QLabel *speaker = caption->speakerLabel(i), *text = caption->textLabel(i);
        const QFontMetrics lineOf(text->font());
        // Pins the setup: the first text stays on one line and the second takes more, so both
        // layouts are covered.
        ASSERT_EQ(text->height() > 1.5 * lineOf.height(), i == 1) << "the second text wraps";
        const auto area = [&](const QLabel *label) {
            // Both labels use the text's line height plus 4, which keeps a wrapped second line out
            // of the measured area.
            return QRect(label->mapTo(&*view, QPoint()), QSize(label->width(), lineOf.height() + 4));
        };
        // Both rows are in picture coordinates, so labels with different fonts or tops still
        // compare directly.
        EXPECT_EQ(firstBaseline(image, area(speaker)), firstBaseline(image, area(text)))
            << speaker->text().toStdString();
    }
}

TEST_F(OverlayViewTest, ClockKeepsItsWholeWidthWhenItGrowsOrShrinks) {
    OverlayView &v = makeView();
    struct Case {
        int from, to;
        bool newSession;
        const char *text;
    };
    // The clock grows by an hour part, then by a second hour digit ("9:59:59" to "10:00:00"), and
    // finally shrinks when a new session starts from zero.
    for (auto c :
         {Case{3599, 3600, false, "1:00:00"}, {35999, 36000, false, "10:00:00"}, {3600, 0, true, "00:00"}}) {
        AssistantModelPeer::setListening(*model, true);
        AssistantModelPeer::setElapsed(*model, c.from);
        settle();
        // Listening ends and starts again with the elapsed time still at 3600, so the long text is
        // the last one the clock had before it drops to "00:00".
        if (c.newSession) {
            AssistantModelPeer::setListening(*model, false);
            settle();
            AssistantModelPeer::setListening(*model, true);
        }
        AssistantModelPeer::setElapsed(*model, c.to);
        settle();
        const SessionClock *clock = v.toolbar()->clock();
        const QWidget *middle = v.toolbar()->middle();
        ASSERT_EQ(clock->text(), c.text);
        // A clock still laid out for its former text would differ from its size hint here, either
        // clipped or too wide.
        EXPECT_EQ(clock->width(), clock->sizeHint().width()) << c.text;
        // The right width isn't enough: the clock must also lie wholly inside the group, or its
        // end would be cut off.
        const QRect inMiddle(clock->mapTo(middle, QPoint()), clock->size());
        EXPECT_TRUE(middle->rect().contains(inMiddle))
            << c.text << " clock " << inMiddle.x() << "+" << inMiddle.width() << " group " << middle->width();
        const QRect g = middle->geometry();
        EXPECT_NEAR(g.left() + g.width() / 2.0, OverlayView::width / 2.0, 1) << c.text;
    }
}

TEST_F(OverlayViewTest, RingAndDottedBorder) {
    // Set before the view is built, so the first picture shows the solid ring whatever the default
    // is.
    prefs.setBool("hideFromScreenShare", false);
    OverlayView &v = makeView();
    EXPECT_EQ(v.toolbar()->eyeButton()->symbol(), "eye");
    const QImage visible = picture("overlay-ring");
    model->toggleHiddenFromShare();
    settle();
    EXPECT_EQ(v.toolbar()->eyeButton()->symbol(), "eye.slash");
    const QImage hidden = picture("overlay-dotted");
    // Along the question bar's left edge: an even 1-wide ring, then dots with gaps between them.
    const int ring = visible.pixelColor(0, 35).lightness();
    int dots = 0, gaps = 0;
    for (int y = 26; y <= 44; ++y) {
        EXPECT_NEAR(visible.pixelColor(0, y).lightness(), ring, 2) << y;
        const int l = hidden.pixelColor(0, y).lightness();
        // A dot is clearly brighter than the even ring and a gap is darker. Rows in between, such
        // as a dot's soft edge, count as neither.
        if (l > ring + 20) ++dots;
        if (l < ring) ++gaps;
    }
    EXPECT_GE(dots, 3);
    EXPECT_GE(gaps, 3);
    // Inside the edge both look the same.
    EXPECT_TRUE(pixelNear(hidden, {8, 25}, visible.pixelColor(8, 25), 2));
}

TEST_F(OverlayViewTest, DottedBorderKeepsItsWeightAlongTheBody) {
    prefs.setBool("hideFromScreenShare", true);
    makeModel();
    model->setDemoState(
        {false, 0, {}, {turn("Q", "An answer\nover\nseveral\nlines\nof text")}, OverlayScreen::chat()});
    OverlayView &v = makeView();
    const QImage image = picture("overlay-dotted-body");
    const QRect body = v.body()->geometry();
    // The body's rows are sampled with 4 left off at each end, so it must be tall enough to hold
    // several dots.
    ASSERT_GT(body.height(), 60);
    // The share of a dot's ink that the ring's inner pixel column (x = 1, or its mirror) carries
    // against the outer one, over rows [from, to): the weight of the 1.5-wide ring.
    const auto inner = [&](int outer, int step, int from, int to) {
        // The ground is the darkest value two pixels in from the edge, beyond the ring. The peaks
        // are the brightest values of the outer and the inner column.
        int ground = 255, outerPeak = 0, innerPeak = 0;
        for (int y = from; y < to; ++y) {
            ground = std::min(ground, image.pixelColor(outer + 2 * step, y).lightness());
            outerPeak = std::max(outerPeak, image.pixelColor(outer, y).lightness());
            innerPeak = std::max(innerPeak, image.pixelColor(outer + step, y).lightness());
        }
        // With a ground of 40, an outer peak of 140 and an inner peak of 90, this gives 50 / 100 =
        // 0.5. The lower bound of 1 avoids dividing by zero when the outer column has no ink.
        return qreal(innerPeak - ground) / std::max(1, outerPeak - ground);
    };
    struct Case {
        const char *band;
        int from, to;
    };
    // Along the question bar (clear of the corner), the body and the toolbar.
    const qreal bar = inner(0, 1, 26, 46);
    // If the ring had no inner column, the shares below could all agree near zero; this rules that
    // out.
    EXPECT_GT(bar, 0.3);
    for (auto c : {Case{"body", body.top() + 4, body.bottom() - 4},
                   {"toolbar", body.bottom() + 2, body.bottom() + 26}}) {
        EXPECT_NEAR(inner(0, 1, c.from, c.to), bar, 0.15) << c.band << " on the left";
        // The right edge is measured from column 620 inwards, hence the step of -1.
        EXPECT_NEAR(inner(OverlayView::width - 1, -1, c.from, c.to), bar, 0.15) << c.band << " on the right";
    }
}

TEST_F(OverlayViewTest, KeysTypedOnAnAnswerGoToTheField) {
    makeModel();
    model->setDemoState({false, 0, {}, {turn("Q", "Some answer text")}, OverlayScreen::chat()});
    OverlayView &v = makeView();
    // The keys go to a text block inside the answer, the widget that holds the focus after someone
    // clicks or selects there.
    QWidget *answerText = v.chat()->turnViews().first()->answer()->blockViews().first();
    QTest::keyClicks(answerText, "xy");
    // Both letters must arrive: the first may not be lost in moving the focus to the field.
    EXPECT_EQ(model->question(), "xy");
}

TEST_F(OverlayViewTest, BodyHeightIsWrittenOnWholePixels) {
    makeModel();
    model->setDemoState({false, 0, {}, {turn("Q", "A")}, OverlayScreen::chat()});
    OverlayView &v = makeView();
    // The spy starts after makeView has settled, so writes from the first layout aren't counted.
    QSignalSpy writes(&layout, &OverlayLayout::bodyContentHeightChanged);
    settle();
    // Syncing an unchanged chat must not write the height again. A value that came out slightly
    // different on each pass would cause another write, and with it another layout.
    v.syncNow();
    EXPECT_EQ(writes.count(), 0);
    // One short turn stays under the limit, so the body shows the content's own height.
    EXPECT_EQ(v.body()->height(), int(layout.bodyContentHeight()));
}

} // namespace
} // namespace pevrix::test
