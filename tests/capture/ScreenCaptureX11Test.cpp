// Screenshots on a real X server: each capture mode holds what it should at the expected size,
// the text on it is read in order, and our own windows stay out of the picture.
#include "X11Desktop.h"

#include "TempHome.h"
#include "capture/ScreenCapture.h"
#include "platform/Ewmh.h"
#include "platform/ScreenGrabber.h"
#include "store/AppSettings.h"
#include "platform/PreferencesStore.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtConcurrent>

using namespace pevrix;
using namespace pevrix::test;

namespace {

template <typename T> T await(QFuture<T> future) {
    waitFor([&] { return future.isFinished(); }, 60000);
    return future.result();
}

QImage capture(double maxSide = 2048) {
    const ScreenshotResult result = await(ScreenCapture::captureJPEGBase64(maxSide));
    EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
    EXPECT_FALSE(result.jpegBase64.contains('\n'));
    return decodeJpegBase64(result.jpegBase64);
}

// Whether the picture holds a pixel close to `color` (JPEG blurs exact values).
bool holdsColor(const QImage &image, QColor color) {
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                return true;
        }
    return false;
}

class ScreenCaptureX11 : public TempHomeTest {
protected:
    QScreen *screen = QGuiApplication::primaryScreen();
};

} // namespace

TEST_F(ScreenCaptureX11, ScreenModeHoldsTheWholeDisplayScaledToTheLongerSide) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    HelperWindow helper;
    ASSERT_TRUE(helper.activate());
    const QSize size = screen->geometry().size();
    EXPECT_EQ(capture().size(), size.width() > 2048 ? ScreenCapture::pixelSize(size, 1, 2048) : size);
    const QImage small = capture(1000);
    EXPECT_EQ(small.size(), ScreenCapture::pixelSize(size, 1, 1000));
    EXPECT_EQ(ScreenCapture::lastImage().size(), small.size());
    // From another thread: the grab hops to the GUI thread.
    QFuture<ScreenshotResult> fromWorker =
        QtConcurrent::run([] { return ScreenCapture::captureJPEGBase64(640); }).result();
    const ScreenshotResult result = await(fromWorker);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(decodeJpegBase64(result.jpegBase64).size(), ScreenCapture::pixelSize(size, 1, 640));
}

TEST_F(ScreenCaptureX11, WindowModeHoldsTheFrontWindowAndItsTextReadsInOrder) {
    HelperWindow helper;
    ASSERT_TRUE(helper.activate());
    EXPECT_EQ(Ewmh::activeWindow(), Ewmh::WindowId(helper.window()));
    EXPECT_EQ(ScreenGrabber::frontProcess(), helper.pid());
    const auto frame = Ewmh::frameGeometry(Ewmh::WindowId(helper.window()));
    ASSERT_TRUE(frame);
    EXPECT_FALSE(Ewmh::frameExtents(Ewmh::WindowId(helper.window())).isNull()); // openbox decorates it
    AppSettings(PreferencesStore::standard()).setCaptureArea("window");
    const QImage picture = capture();
    EXPECT_EQ(picture.size(), frame->size());
    const QString text = await(ScreenCapture::recognizeLastText(6000));
    qsizetype at = 0;
    for (const char *line : HelperWindow::kText) {
        const qsizetype found = text.indexOf(QString::fromLatin1(line), at);
        EXPECT_GE(found, at) << line << " in:\n" << text.toStdString();
        if (found >= 0) at = found;
    }
    EXPECT_EQ(await(ScreenCapture::recognizeLastText(10)), text.left(10));
}

TEST_F(ScreenCaptureX11, RegionModeHoldsTheStoredAreaOfItsDisplay) {
    HelperWindow helper({200, 150, 900, 360});
    ASSERT_TRUE(helper.activate());
    AppSettings(PreferencesStore::standard()).setCaptureArea("region");
    AppSettings(PreferencesStore::standard()).setCaptureRegion({ScreenCapture::displayID(screen), QRectF(300, 250, 640, 200)});
    const QImage area = capture();
    ASSERT_EQ(area.size(), QSize(640, 200));
    EXPECT_GT(qGray(area.pixel(20, 20)), 230); // inside the helper's white window
    // Lower half beyond the bottom edge: clipped to the display.
    const QSize display = screen->geometry().size();
    AppSettings(PreferencesStore::standard()).setCaptureRegion(
        {ScreenCapture::displayID(screen), QRectF(100, display.height() - 100, 300, 200)});
    EXPECT_EQ(capture().size(), QSize(300, 100));
    // An area of a display that is gone: the whole display.
    AppSettings(PreferencesStore::standard()).setCaptureRegion({ScreenCapture::displayID(screen) ^ 1u, QRectF(0, 0, 300, 200)});
    EXPECT_EQ(capture().size(), ScreenCapture::pixelSize(display, 1, 2048));
}

TEST_F(ScreenCaptureX11, OurOwnVisibleWindowIsLeftOutAndComesBack) {
    HelperWindow helper({200, 150, 900, 360});
    ASSERT_TRUE(helper.activate());
    const QColor magenta(255, 0, 255);
    QWidget overlay;
    overlay.setWindowTitle("pevrix-own-window");
    overlay.setStyleSheet("background: #ff00ff;");
    overlay.setAutoFillBackground(true);
    overlay.setGeometry(250, 200, 500, 250);
    overlay.show();
    ASSERT_TRUE(
        waitFor([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }, 10000));
    // It is really there, as the X server sees it, before the capture.
    ASSERT_TRUE(waitFor([&] { return holdsColor(screen->grabWindow(0).toImage(), magenta); }, 10000));
    const QRect before = overlay.geometry();

    AppSettings(PreferencesStore::standard()).setCaptureArea("screen");
    const QImage picture = capture();
    EXPECT_FALSE(holdsColor(picture, magenta));
    EXPECT_GT(qGray(picture.pixel(500, 300)), 230); // the helper's white shows where ours was
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry(), before);
    EXPECT_TRUE(waitFor([&] { return holdsColor(screen->grabWindow(0).toImage(), magenta); }, 10000));

    // A window of ours away from the stored area is left alone.
    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject *, QEvent *e) override {
            if (e->type() == QEvent::Hide) ++hides;
            return false;
        }
    } counter;
    overlay.installEventFilter(&counter);
    AppSettings(PreferencesStore::standard()).setCaptureArea("region");
    AppSettings(PreferencesStore::standard()).setCaptureRegion({ScreenCapture::displayID(screen), QRectF(900, 600, 300, 200)});
    EXPECT_EQ(capture().size(), QSize(300, 200));
    EXPECT_EQ(counter.hides, 0);
    AppSettings(PreferencesStore::standard()).setCaptureRegion({ScreenCapture::displayID(screen), QRectF(200, 150, 300, 200)});
    EXPECT_FALSE(holdsColor(capture(), magenta));
    EXPECT_EQ(counter.hides, 1);
}
