// The panel's height as the program builds it: the delegate's panel hosting the overlay view, which
// reports its height and receives the panel's limits.
#include "DelegateFixture.h"
#include "OverlayDesktop.h"
#include "capture/CalendarService.h"
#include "overlay/OverlayBars.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayView.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"

#include <QPointer>
#include <QTest>

using namespace pevrix;
using namespace pevrix::test;

namespace {

class OverlayPanelHeight : public DelegateTest {
protected:
    OverlayPanelHeight() {
        settings().setIncludeScreenshot(false);
        panelContent = [this](AssistantModel &model, std::function<void(qreal)> onHeight) -> QWidget * {
            view = new OverlayView(model, layout, sessions, calendar, desktop.pieces(), std::move(onHeight));
            return view;
        };
    }
    // The panel and its view go before what the view was given.
    ~OverlayPanelHeight() override { delegate.reset(); }
    void adjust(ShellSeams &seams) override {
        seams.panelLimits = [this](QWidget *, qreal maxBody, qreal historyBody) {
            layout.setMaxBody(maxBody);
            layout.setHistoryBody(historyBody);
        };
    }
    // What the panel and the view show, for a wait that gives up.
    QString seen() const {
        OverlayPanel *panel = delegate->panel();
        return QStringLiteral("panel %1 high (at least %2), the view reports %3, %4 turns")
            .arg(panel->height())
            .arg(panel->minimumHeight())
            .arg(view ? view->reportedHeight() : -1)
            .arg(delegate->model().turns().size());
    }
    testing::AssertionResult panelHeight(const std::function<bool(int)> &wanted) {
        return waitFor([&] { return wanted(delegate->panel()->height()); }, [this] { return seen(); });
    }

    OverlayLayout layout;
    CalendarFiles files{paths};
    Notifier notifier{clock};
    CalendarService calendar{files, notifier, clock, opener, prefs};
    OverlayDesktop desktop{prefs};
    QPointer<OverlayView> view;
};

} // namespace

// After answers, New Chat leaves the field and the toolbar alone, and the panel shrinks to them at
// once, from the toolbar as from the hot key.
TEST_F(OverlayPanelHeight, NewChatShrinksThePanelToItsBarsAtOnce) {
    launch();
    delegate->togglePanel();
    ASSERT_TRUE(view);
    ASSERT_TRUE(panelHeight([&](int h) { return h > 10 && h == view->reportedHeight(); }));
    const int bars = delegate->panel()->height();
    EXPECT_EQ(bars, view->topBar()->height() + view->bottomBar()->height());

    enum class Way { Toolbar, HotKey };
    for (const Way way : {Way::Toolbar, Way::HotKey}) {
        SCOPED_TRACE(way == Way::Toolbar ? "the toolbar's New Chat" : "the New Chat hot key");
        for (int i = 0; i < 2; ++i) {
            delegate->model().setQuestion(QStringLiteral("Which planet is red? %1").arg(i));
            delegate->askFromHotKey();
            ASSERT_TRUE(waitFor([&] { return !delegate->model().isBusy(); }, [this] { return seen(); }));
        }
        ASSERT_TRUE(panelHeight([&](int h) { return h > bars + 100 && h == view->reportedHeight(); }));

        if (way == Way::Toolbar) {
            ASSERT_EQ(view->toolbar()->rightButton()->title(), "New Chat");
            QTest::mouseClick(view->toolbar()->rightButton(), Qt::LeftButton);
        } else {
            delegate->perform(HotKeyAction::newChat);
        }
        ASSERT_TRUE(delegate->model().turns().isEmpty());
        EXPECT_TRUE(panelHeight([&](int h) { return h == bars; }));
        EXPECT_EQ(view->geometry(), QRect(QPoint(), delegate->panel()->size()));
    }
}
