// The delete confirmation of a saved session on a real X server with a window manager: the
// desktop's own message box over the always-on-top overlay.
#include "HistoryFixture.h"
#include "X11Desktop.h"
#include "platform/Ewmh.h"

#include <QMessageBox>
#include <QTimer>
#include <QWindow>

namespace pevrix::test {
namespace {

class SessionDeleteOnScreen : public HistoryTest {
protected:
    struct Seen {
        bool shown = false, above = false, focused = false, viewable = false;
        QString text;
    };

    // Clicks Delete and, once the confirmation shows, looks at it and answers with `key`. The
    // box runs its own event loop, so the looking happens from a timer inside it; a box that
    // never gets there is closed after a while so the test ends.
    Seen confirmWith(const QString &key) {
        Seen seen;
        QTimer poll;
        int ticks = 0;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ++ticks;
            if (ticks > 200) {
                poll.stop();
                if (box) box->reject();
                return;
            }
            if (!box || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
            if (QApplication::activeWindow() != box && ticks < 100) return;
            poll.stop();
            seen.shown = true;
            seen.text = box->text();
            seen.focused = QApplication::activeWindow() == box;
            const auto boxId = Ewmh::WindowId(box->windowHandle()->winId());
            const auto overlayId = Ewmh::WindowId(view->windowHandle()->winId());
            const QList<Ewmh::WindowId> stacking = Ewmh::clientStacking();
            seen.above = stacking.contains(boxId) && stacking.indexOf(boxId) > stacking.indexOf(overlayId);
            seen.viewable = Ewmh::isViewable(boxId);
            xdotool({"key", key});
        });
        poll.start();
        EXPECT_TRUE(clickFooter("Delete"));
        waitFor([&] { return !poll.isActive() && !QApplication::activeModalWidget(); }, 20000);
        settle();
        return seen;
    }
};

TEST_F(SessionDeleteOnScreen, TheConfirmationShowsAboveTheOverlayWithTheFocus) {
    const MeetingSession s = save("Hiring", clock.now().addSecs(-3600), "Notes");
    OverlayView &v = open(true);
    v.setModals(*desktop.modals);
    v.move(200, 100);
    v.activateWindow();
    ASSERT_TRUE(waitFor([&] { return v.windowHandle()->isExposed(); }, [&] { return describeWindow(&v); }));
    model->openSession(s.id, false);
    settle();
    const QString file = sessions.fileFor(s.id);

    Seen seen = confirmWith("Escape");
    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.text, "Delete this session?");
    EXPECT_TRUE(seen.viewable);
    EXPECT_TRUE(seen.above);
    EXPECT_TRUE(seen.focused);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(model->screen(), OverlayScreen::session(s.id, false));

    // Return takes the default button, Delete.
    seen = confirmWith("Return");
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.above);
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(file); }));
    EXPECT_EQ(model->screen(), OverlayScreen::history());
    EXPECT_EQ(rowOf(s.id), -1);
}

} // namespace
} // namespace pevrix::test
