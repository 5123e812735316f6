/*
 * Checks the preview's sizing rule as plain arithmetic, then drives a real window through opening,
 * replacement and dismissal. The window tests share a fixture that pins the visible frame to 1440
 * by 900, so sizes and centres can be written as fixed numbers. Each dismissal is judged by
 * window() turning null, after which the same preview object is shown again.
 */
#include "viewkit/ScreenshotPreview.h"
#include "RenderHarness.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "viewkit/Snapshot.h"

#include <QTest>
#include <QWidget>

namespace pevrix {
namespace {

TEST(ScreenshotPreview, Size) {
    struct Case {
        QSizeF image, frame, size;
    };
    // The expected sizes fit four fifths of the frame, here 1152 x 720. So 4000 x 3000 scales by
    // the smaller of 0.288 and 0.24, and 3000 x 500 by 1152 / 3000 = 0.384.
    const Case cases[] = {
        {{4000, 3000}, {1440, 900}, {960, 720}}, // k = 0.24
        {{200, 100}, {1440, 900}, {200, 100}},   // never enlarged
        {{3000, 500}, {1440, 900}, {1152, 192}}, // the width decides
        {{0, 500}, {1440, 900}, {0, 500}},       // a zero side divides by 1
        {{0, 0}, {1200, 800}, {0, 0}},
    };
    for (const Case &c : cases) {
        const QSizeF size = previewSize(c.image, c.frame);
        EXPECT_NEAR(size.width(), c.size.width(), 1e-9) << c.image.width() << "x" << c.image.height();
        EXPECT_NEAR(size.height(), c.size.height(), 1e-9) << c.image.width() << "x" << c.image.height();
    }
}

QImage screenshot(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class PreviewTest : public ::testing::Test {
protected:
    // Members are built in this order: home exists before prefs takes its path from the
    // environment, and prefs before the preview that uses it.
    test::TempHome home;
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    ScreenshotPreview preview{prefs};
    void SetUp() override {
        preview.visibleFrame = [] { return QRectF(0, 0, 1440, 900); };
    }
};

TEST_F(PreviewTest, OpensSizedCentredAndReplaces) {
    preview.show(screenshot({4000, 3000}, Qt::red));
    // A QPointer turns null when its widget is destroyed, which the check after the second show()
    // relies on.
    QPointer<QWidget> first = preview.window();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "Screenshot sent to the AI");
    EXPECT_EQ(first->size(), QSize(960, 720));
    // Centred on the visible frame (window decorations may shift it by a few pixels).
    EXPECT_NEAR(first->frameGeometry().center().x(), 720, 3);
    EXPECT_NEAR(first->frameGeometry().center().y(), 450, 3);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    const QImage picture = test::renderWidget(first, "screenshot-preview", first->size());
    EXPECT_TRUE(test::pixelNear(picture, {480, 360}, Qt::red));

    preview.show(screenshot({200, 100}, Qt::blue));
    // No event loop runs here, so pending deferred deletions have to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // the first preview closed
    ASSERT_TRUE(preview.window());
    EXPECT_EQ(preview.window()->size(), QSize(200, 100));
}

TEST_F(PreviewTest, ClickEscapeOrCloseForgetTheWindow) {
    preview.show(screenshot({300, 200}, Qt::green));
    QTest::mouseClick(preview.window()->focusWidget() ? preview.window()->focusWidget() : preview.window(),
                      Qt::LeftButton);
    EXPECT_EQ(preview.window(), nullptr);

    preview.show(screenshot({300, 200}, Qt::green));
    QWidget *view = preview.window()->findChild<QWidget *>();
    ASSERT_TRUE(view);
    QTest::keyClick(view, Qt::Key_A); // other keys do nothing
    EXPECT_NE(preview.window(), nullptr);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(preview.window(), nullptr);

    preview.show(screenshot({300, 200}, Qt::green));
    preview.window()->close(); // the title bar's close button
    EXPECT_EQ(preview.window(), nullptr);
}

} // namespace
} // namespace pevrix
