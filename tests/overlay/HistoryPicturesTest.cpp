// Pictures of the history and saved-session screens, checked by geometry and sampled pixels.
#include "HistoryFixture.h"
#include "overlay/OverlayBars.h"
#include "viewkit/Chip.h"
#include "viewkit/Palette.h"
#include "viewkit/PillButton.h"

#include <QLabel>
#include <QLineEdit>

namespace pevrix::test {
namespace {

using Kind = HistoryListRows::Row::Kind;

// Adds what pixel checks need: session times given in local hours, and list geometry moved into
// the coordinates of the rendered view. Expected colours are blended over a background pixel
// sampled from the same picture, so a check compares two places in one image instead of relying on
// a fixed backdrop.
class HistoryPictures : public HistoryTest {
protected:
    // Counts back whole local dates and only then converts to UTC, so day(1, 16) is yesterday at
    // 16:00 local time whatever the clock's own hour. Subtracting seconds from now could land a
    // session under the wrong day header.
    QDateTime day(int daysBack, int hour, int minute = 0) const {
        return QDateTime(clock.now().toLocalTime().date().addDays(-daysBack), QTime(hour, minute)).toUTC();
    }
    // The box's corner is rounded to the nearest pixel while the offsets are cut down, so half of
    // a 45-high row becomes 22.
    QPoint at(const QRectF &box, qreal dx, qreal dy) const {
        return inView(box).topLeft().toPoint() + QPoint(int(dx), int(dy));
    }
    // The rows' ink on the left of `x` and right of it, in the view's coordinates of row `index`.
    QRect inkOfRow(const QImage &image, qsizetype index, int left, int right) const {
        const QRect band = inView(list().rowRect(index)).toRect();
        // Two pixels come off the top and bottom so that neighbouring rows and edges don't count
        // as ink.
        const QRect area(left, band.top() + 2, right - left, band.height() - 4);
        // The area's top-left pixel is taken as the background, so `left` must fall on an empty
        // spot. Bounds are found inside the copy, which starts at 0,0, and then moved back: ink at
        // 5,3 in an area at 100,40 is returned at 105,43.
        return inkBounds(image.copy(area), image.pixelColor(area.topLeft()), 24).translated(area.topLeft());
    }
};

// Both sessions match the typed text but lie on different days, which gives five rows: the ask
// row, then a header and a session for each day.
TEST_F(HistoryPictures, AskRowSelectedOverTheDays) {
    save("Sync with design", day(0, 8));
    save("Sync with sales", day(1, 16));
    open();
    openHistory();
    QTest::keyClicks(view->searchField(), "Sync");
    const QImage image = picture("history-ask-selected");
    EXPECT_EQ(view->body()->height(), int(layout.historyBody()));
    const auto &rows = list().rows();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].kind, Kind::Ask);
    EXPECT_EQ(rows[1].kind, Kind::DayHeader);
    EXPECT_EQ(rows[3].kind, Kind::DayHeader);
    // The ask row's fill over the list's background, beside its icon tile.
    const QPoint selected = at(list().rowRect(0), 4, list().rowRect(0).height() / 2);
    // Row 2 is the first session row and isn't selected, so the same offset there gives the bare
    // list background.
    const QPoint plain = at(list().rowRect(2), 4, list().rowRect(2).height() / 2);
    EXPECT_TRUE(pixelNear(image, selected, over(Palette::rowSelected(), image.pixelColor(plain)), 4));
    // The icon tile of a plain row.
    const QRectF tile = list().rowParts(2).tile;
    // The point is close to the tile's left edge, where the fill is expected without the icon over
    // it.
    EXPECT_TRUE(pixelNear(image, inView(tile).topLeft().toPoint() + QPoint(3, 20),
                          over(Palette::iconTile(), image.pixelColor(plain)), 4));
    // Headers carry ink where their text goes.
    EXPECT_TRUE(hasInk(image, inView(list().rowRect(1)).toRect(), image.pixelColor(plain)));
}

TEST_F(HistoryPictures, UpcomingMeetingsDaySectionsAndALongTitle) {
    // One reading of the clock serves both events, so their distances of 20 minutes and 3 hours
    // are exact to each other.
    const QDateTime now = clock.now();
    writeCalendar({icsEvent("a", now.addSecs(20 * 60), now.addSecs(50 * 60), "Design review"),
                   icsEvent("b", now.addSecs(3 * 3600), now.addSecs(4 * 3600), "Budget")});
    const MeetingSession longOne =
        save(QStringLiteral("A very long session title that goes on about the quarterly numbers, the launch "
                            "plan, the hiring plan and everything else we talked about"),
             day(0, 7));
    save("Retro", day(2, 11));
    open();
    // The calendar is read before the history opens, so the meetings are already rows when the
    // picture is taken.
    refreshCalendar();
    openHistory();
    const QImage image = picture("history-upcoming");
    QStringList kinds;
    for (const auto &r : list().rows())
        kinds << QString::number(int(r.kind));
    const auto k = [](Kind kind) { return QString::number(int(kind)); };
    // Comparing the whole sequence checks order and count at once: two meetings under one header,
    // a divider, then one header and one session for each of the two days.
    EXPECT_EQ(kinds,
              QStringList({k(Kind::UpcomingHeader), k(Kind::Meeting), k(Kind::Meeting), k(Kind::Divider),
                           k(Kind::DayHeader), k(Kind::Session), k(Kind::DayHeader), k(Kind::Session)}));
    // The refresh button sits after the header's text, inside the header band.
    const QRectF header = inView(list().rowRect(0));
    const QRect refresh(list().refreshButton()->mapTo(view.get(), QPoint()), list().refreshButton()->size());
    EXPECT_TRUE(list().refreshButton()->isVisible());
    EXPECT_GT(refresh.left(), header.left() + 50);
    // Just the centre has to lie in the header band, so the button itself may be taller than the
    // header.
    EXPECT_TRUE(header.contains(QRectF(refresh).center()));

    // A meeting's trailing capsule and its time, right-aligned in its row.
    const auto meeting = list().rowParts(1);
    const QColor background = image.pixelColor(at(list().rowRect(1), 4, 20));
    EXPECT_TRUE(pixelNear(image, inView(meeting.trailing).topLeft().toPoint() + QPoint(3, 14),
                          over(Palette::white(0.07), background), 4));
    EXPECT_NEAR(inView(meeting.time).right(), inView(list().rowRect(1)).right() - 10.8, 1);
    // The strip reaches 6 past the time's box, so text running over its right edge would be found
    // too.
    const QRect timeInk =
        inkOfRow(image, 1, int(inView(meeting.time).left()), int(inView(meeting.time).right() + 6));
    // Left-aligned text would end well short of the box's right edge, so ink within 3 of it shows
    // the alignment.
    EXPECT_NEAR(timeInk.right(), inView(meeting.time).right(), 3);

    // The long title ends inside its own part, elided, leaving the gap before the capsule.
    const qsizetype row = rowOf(longOne.id);
    // rowOf() gives -1 when the session has no row, which must not reach rowParts().
    ASSERT_GE(row, 0);
    const auto parts = list().rowParts(row);
    const QRectF title = inView(parts.title);
    // The strip runs on through the gap up to the capsule, so a title painted beyond its own part
    // would push the ink's right edge out and fail the next check.
    const QRect ink = inkOfRow(image, row, int(title.left()), int(inView(parts.trailing).left()) - 1);
    EXPECT_LE(ink.right(), title.right() + 1);
    EXPECT_GT(ink.right(), title.right() - 30); // filled to its end
    EXPECT_LT(title.right(), inView(parts.trailing).left() - 30);
}

// With neither sessions nor a calendar, both sections still hold a row that says so: Connect at
// index 1 and Empty at index 3.
TEST_F(HistoryPictures, EmptyHistory) {
    open();
    openHistory();
    const QImage image = picture("history-empty");
    const auto &rows = list().rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].kind, Kind::Connect);
    EXPECT_EQ(rows[3].kind, Kind::Empty);
    // This corner of the Empty row is the background for both ink checks, so the Connect row has
    // to be painted on the same colour.
    const QColor background = image.pixelColor(at(list().rowRect(3), 4, 4));
    EXPECT_TRUE(hasInk(image, inView(list().rowRect(3)).toRect(), background));
    EXPECT_TRUE(hasInk(image, inView(list().rowParts(1).title).toRect(), background));
    EXPECT_EQ(view->bottomBar(), static_cast<QWidget *>(view->historyFooter()));
}

TEST_F(HistoryPictures, NotesWithQuestions) {
    // Built by hand because the page needs attendees and questions as well as notes. It began 60
    // minutes ago and ended 10 minutes ago, so it is a finished session of 50 minutes.
    MeetingSession s;
    s.id = QUuid::createUuid();
    s.title = "Quarterly planning";
    s.startedAt = clock.now().addSecs(-3600);
    s.endedAt = clock.now().addSecs(-600);
    s.attendees = QStringList{"Ann Lee", "Bo Kim", "Cy Diaz"};
    s.summary = "# Quarterly planning\n\n## Key takeaways\n- Revenue is up\n- Hiring stays flat";
    s.chat = {{"What did we decide?", "We keep the **budget** flat."}, {"Who owns it?", "Ann does."}};
    EXPECT_TRUE(sessions.save(s));
    open();
    // The second argument picks what the page shows: false for the notes, true for the transcript.
    model->openSession(s.id, false);
    const QImage image = picture("session-notes");
    SessionPage &page = *view->sessionPage();
    EXPECT_EQ(page.title()->text(), "Quarterly planning");
    EXPECT_EQ(page.title()->mapTo(view.get(), QPoint()).y(), view->topBar()->height() + 18);
    ASSERT_EQ(page.chips().size(), 2);
    // QRect::right() is the last column inside the chip, so 1 is added to reach the first free
    // one. A chip at 0 that is 60 wide has right() 59, and the next starts at 59 + 1 + 7 = 67.
    EXPECT_EQ(page.chips()[1]->x(), page.chips()[0]->geometry().right() + 1 + 7);
    ASSERT_NE(page.questionsCaption(), nullptr);
    ASSERT_EQ(page.questions().size(), 2);
    ASSERT_EQ(page.answers().size(), 2);
    EXPECT_EQ(page.answers()[0]->size(), 14.04);
    // Each question on its capsule at the page's right edge, above its answer.
    QWidget *question = page.questions()[0];
    const QRect q(question->mapTo(view.get(), QPoint()), question->size());
    // 18 in from the body's content, whose sides leave the border its pixels.
    const QWidget *content = view->body()->viewport();
    // Both sides name a last column, so the difference is exactly the inset: if the content ends
    // at column 500, the capsule ends at 482.
    EXPECT_EQ(q.right(), content->mapTo(view.get(), QPoint(content->width() - 1, 0)).x() - 18);
    EXPECT_GE(OverlayView::width - 1 - q.right(), 1 + 18);
    EXPECT_LT(q.bottom(), page.answers()[0]->mapTo(view.get(), QPoint()).y());
    // The question widget is wider than its capsule: 20 from its left is still bare page, while 3
    // from its right is inside the capsule.
    const QColor beside = image.pixelColor(q.left() + 20, q.center().y());
    EXPECT_TRUE(
        pixelNear(image, QPoint(q.right() - 3, q.center().y()), over(Palette::white(0.1), beside), 4));
    // The footer: the logo, then the buttons in order at the right.
    QStringList titles;
    // Each button must start beyond the right edge of the one before it, beginning with the logo,
    // so the loop catches overlaps as well as a wrong order.
    int lastRight = view->sessionFooter()->logo()->geometry().right();
    for (PlainButton *b : view->sessionFooter()->buttons()) {
        titles << b->text();
        EXPECT_GT(b->x(), lastRight);
        lastRight = b->geometry().right();
    }
    EXPECT_EQ(titles, QStringList({"Back", "Show Transcript", "Delete", "Resume session"}));
    EXPECT_NEAR(lastRight, OverlayView::width - 11, 2);
    EXPECT_EQ(view->sessionFooter()->height(), 43);
    EXPECT_TRUE(pixelNear(
        image, view->sessionFooter()->mapTo(view.get(), QPoint(200, 2)),
        over(Palette::toolbar(), image.pixelColor(OverlayView::width / 2, view->QWidget::height() - 2)), 40));
    EXPECT_EQ(view->body()->height(), int(layout.maxBody())); // taller than the limit
}

TEST_F(HistoryPictures, Transcript) {
    // The last argument is the number of transcript lines, which the count below relies on.
    const MeetingSession s = save("Standup", clock.now().addSecs(-3600), "Notes", 6);
    open();
    model->openSession(s.id, true);
    const QImage image = picture("session-transcript");
    SessionPage &page = *view->sessionPage();
    ASSERT_NE(page.transcript(), nullptr);
    EXPECT_EQ(page.transcript()->count(), 6);
    const QRect text(page.transcript()->mapTo(view.get(), QPoint()), page.transcript()->size());
    // The transcript keeps its full height inside the scrolling body, so its rectangle is cut to
    // the body's before looking for ink in the picture.
    EXPECT_TRUE(hasInk(image, text.intersected(view->body()->geometry()),
                       image.pixelColor(text.right() - 2, text.top() + 2)));
    EXPECT_EQ(page.copyButton()->text(), "Copy Transcript");
    // The page's accessors return null for parts it isn't showing; the transcript page offers
    // copying but no sharing.
    EXPECT_EQ(page.shareButton(), nullptr);
}

// A saved chat has questions but no notes, so the page drops the caption and both notes widgets
// and keeps sharing.
TEST_F(HistoryPictures, Chat) {
    MeetingSession chat;
    chat.id = QUuid::createUuid();
    chat.title = "Which planet";
    chat.kind = QStringLiteral("chat");
    chat.startedAt = clock.now().addSecs(-600);
    chat.chat = {{"Which planet is red?", "**Mars** is the red planet."}};
    EXPECT_TRUE(sessions.save(chat));
    open();
    model->openSession(chat.id, false);
    picture("session-chat");
    SessionPage &page = *view->sessionPage();
    EXPECT_EQ(page.questionsCaption(), nullptr);
    EXPECT_EQ(page.notes(), nullptr);
    EXPECT_EQ(page.notesText(), nullptr);
    EXPECT_EQ(page.copyButton(), nullptr); // no notes to copy
    EXPECT_NE(page.shareButton(), nullptr);
    EXPECT_EQ(page.questions().size(), 1);
    EXPECT_EQ(view->sessionFooter()->buttons().size(), 2);
}

TEST_F(HistoryPictures, WritingYourNotes) {
    const MeetingSession s = save("Interview", clock.now().addSecs(-600));
    open();
    // Set before the session opens, so the page is built while the notes are still being written.
    AssistantModelPeer::setSummarizing(*model, true);
    model->openSession(s.id, false);
    const QImage image = picture("session-writing");
    SessionPage &page = *view->sessionPage();
    ASSERT_NE(page.notesText(), nullptr);
    EXPECT_EQ(page.notesText()->text(), "Writing your notes\u2026");
    const QRect text(page.notesText()->mapTo(view.get(), QPoint()), page.notesText()->size());
    EXPECT_TRUE(hasInk(image, text, image.pixelColor(text.right() - 1, text.top() + 1)));
    // Clearing the flag must reach the page that is already open, with no second openSession().
    // notesText() is asked again afterwards because the label may have been replaced.
    AssistantModelPeer::setSummarizing(*model, false);
    settle();
    ASSERT_NE(page.notesText(), nullptr);
    EXPECT_EQ(page.notesText()->text(), "No notes for this session. Show the transcript instead.");
}

TEST_F(HistoryPictures, AMissingSessionShowsTheToolbar) {
    open();
    // A fresh id matches no saved file, so there is nothing to show, and the view must fall back
    // to the toolbar instead of an empty page.
    model->openSession(QUuid::createUuid(), false);
    settle();
    EXPECT_TRUE(view->sessionPage()->isHidden());
    EXPECT_TRUE(view->sessionFooter()->isHidden());
    EXPECT_EQ(view->bottomBar(), static_cast<QWidget *>(view->toolbar()));
}

} // namespace
} // namespace pevrix::test
