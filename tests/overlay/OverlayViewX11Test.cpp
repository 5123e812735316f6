// The overlay in an always-on-top tool window on a real X server with a window manager: where
// typed keys go after clicks.
#include "OverlayFixture.h"
#include "X11Desktop.h"
#include "overlay/ChatView.h"
#include "overlay/OverlayBars.h"
#include "platform/Ewmh.h"
#include "viewkit/IconSlot.h"
#include "viewkit/ScreenshotPreview.h"

#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace pevrix::test {
namespace {

class OverlayOnScreen : public OverlayTest {
protected:
    // Gives back the overlay only once it is the active window and exposed: xdotool sends keys to
    // whichever window has the focus, so typing any earlier could miss it. The question field gets
    // the focus last, as the starting point of each test.
    OverlayView &showOverlay() {
        OverlayView &v = makeView(true, true);
        v.move(200, 100);
        v.activateWindow();
        v.raise();
        // EXPECT rather than ASSERT, because a fatal gtest assertion needs a function returning
        // void.
        EXPECT_TRUE(
            waitFor([&] { return QApplication::activeWindow() == &v && v.windowHandle()->isExposed(); },
                    [&] { return describeWindow(&v); }));
        v.questionField()->setFocus();
        return v;
    }
    // Clicks the middle of `w`, as the window's own mouse events.
    static bool click(QWidget *w) {
        // A hidden widget fails the caller's ASSERT here, at the click, instead of in a later
        // wait.
        if (!w->isVisible()) return false;
        QTest::mouseClick(w, Qt::LeftButton);
        return true;
    }
    // Real key presses through the X server, 20 ms apart, unlike the clicks, which Qt delivers
    // straight to the widget.
    static bool type(const QString &text) { return xdotool({"type", "--delay", "20", text}); }
    static bool key(const QString &name) { return xdotool({"key", name}); }
};

TEST_F(OverlayOnScreen, TypingAfterToolbarClicksReachesTheField) {
    OverlayView &v = showOverlay();
    ASSERT_TRUE(click(v.toolbar()->transcriptButton()));
    ASSERT_TRUE(waitFor([&] { return model->screen() == OverlayScreen::transcript(); }));
    settle(); // the toolbar moves down under the transcript
    ASSERT_TRUE(click(v.toolbar()->eyeButton()));
    ASSERT_TRUE(waitFor([&] { return !model->hiddenFromShare(); }));
    ASSERT_TRUE(type("hello"));
    // Nothing clicked the field again, so the text arrives only if neither toolbar click kept the
    // focus.
    EXPECT_TRUE(waitFor([&] { return model->question() == "hello"; })) << model->question().toStdString();
    EXPECT_TRUE(v.questionField()->hasFocus());
}

TEST_F(OverlayOnScreen, DownAndEscapeMoveTheFocusBetweenTheFields) {
    OverlayView &v = showOverlay();
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(waitFor([&] { return model->screen() == OverlayScreen::history(); }));
    EXPECT_TRUE(waitFor([&] { return v.searchField()->hasFocus(); }, [&] { return describeWindow(&v); }));
    ASSERT_TRUE(type("plan"));
    // The search field feeds the same model string as the question field, so "plan" shows up in
    // question(). Escape must clear it on the way back, or it would be left as a question in the
    // chat.
    EXPECT_TRUE(waitFor([&] { return model->question() == "plan"; }));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(waitFor([&] { return model->screen() == OverlayScreen::chat(); }));
    EXPECT_TRUE(waitFor([&] { return v.questionField()->hasFocus(); }, [&] { return describeWindow(&v); }));
    EXPECT_EQ(model->question(), "");
}

TEST_F(OverlayOnScreen, PreviewOpensAboveAndGivesTheKeysBack) {
    // The turn with its picture has to be in the model before the overlay is made and its chat
    // views are looked up.
    makeModel();
    model->setDemoState(
        {false, 0, {}, {{QUuid::createUuid(), "Q", "A", jpeg({320, 200})}}, OverlayScreen::chat()});
    OverlayView &v = showOverlay();
    ScreenshotPreview preview(prefs);
    v.chat()->showPicture = [&](const QImage &image) { preview.show(image); };
    ASSERT_EQ(v.chat()->turnViews().size(), 1);
    ASSERT_TRUE(click(v.chat()->turnViews().first()->questionRow()->pill()));
    const auto seen = [&] {
        return "preview: " + describeWindow(preview.window()) + "; overlay: " + describeWindow(&v);
    };
    // window() is null while no preview is open, so it is tested before the comparison.
    ASSERT_TRUE(
        waitFor([&] { return preview.window() && QApplication::activeWindow() == preview.window(); }, seen));
    // Above the overlay in the window manager's stacking.
    const auto overlayId = Ewmh::WindowId(v.windowHandle()->winId());
    const auto previewId = Ewmh::WindowId(preview.window()->windowHandle()->winId());
    const QList<Ewmh::WindowId> stacking = Ewmh::clientStacking();
    // The stacking list runs from bottom to top, so the greater index is the higher window. A
    // preview that is not in the list gives -1 and fails.
    EXPECT_GT(stacking.indexOf(previewId), stacking.indexOf(overlayId));
    ASSERT_TRUE(key("Escape"));
    ASSERT_TRUE(waitFor([&] { return preview.window() == nullptr; }, seen));
    // The window manager hands activation back some time after the preview closes; keys typed
    // before that would not reach the overlay.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &v; }, seen));
    ASSERT_TRUE(type("next"));
    EXPECT_TRUE(waitFor([&] { return model->question() == "next"; })) << model->question().toStdString();
}

} // namespace
} // namespace pevrix::test
