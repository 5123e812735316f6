// Screenshots on a real X server: each capture mode holds what it should at the expected size,
// the text on it is read in order, and our own windows stay out of the picture.
#include "X11Desktop.h"

#include "TempHome.h"
#include "capture/ScreenCapture.h"
#include "platform/Ewmh.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/ScreenGrabber.h"
#include "store/AppSettings.h"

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
    ScreenshotResult shot(double maxSide = 2048) {
        ScreenshotResult result = await(ScreenCapture::captureJPEGBase64(maxSide, settings));
        EXPECT_TRUE(result.ok()) << result.errorText().toStdString();
        EXPECT_FALSE(result.jpegBase64.contains('\n'));
        return result;
    }
    QImage capture(double maxSide = 2048) { return decodeJpegBase64(shot(maxSide).jpegBase64); }

    QScreen *screen = QGuiApplication::primaryScreen();
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    AppSettings settings{prefs};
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
        QtConcurrent::run([this] { return ScreenCapture::captureJPEGBase64(640, settings); }).result();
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
    settings.setCaptureArea("window");
    const ScreenshotResult window = shot();
    const QImage picture = decodeJpegBase64(window.jpegBase64);
    EXPECT_EQ(picture.size(), frame->size());
    EXPECT_EQ(window.picture.size(), frame->size()); // the picture the JPEG was made of
    EXPECT_EQ(ScreenCapture::lastImage(), window.picture);
    const QString text = await(ScreenCapture::recognizeText(window.picture, 6000));
    qsizetype at = 0;
    for (const char *line : HelperWindow::kText) {
        const qsizetype found = text.indexOf(QString::fromLatin1(line), at);
        EXPECT_GE(found, at) << line << " in:\n" << text.toStdString();
        if (found >= 0) at = found;
    }
    EXPECT_EQ(await(ScreenCapture::recognizeLastText(6000)), text);
    EXPECT_EQ(await(ScreenCapture::recognizeLastText(10)), text.left(10));
    // A later screenshot (another caller's) replaces the process's latest picture, not this
    // result's: its text stays this window's.
    settings.setCaptureArea("region");
    settings.setCaptureRegion({ScreenCapture::displayID(screen), QRectF(1300, 700, 200, 100)});
    const ScreenshotResult later = shot();
    EXPECT_EQ(ScreenCapture::lastImage(), later.picture);
    EXPECT_EQ(await(ScreenCapture::recognizeText(window.picture, 6000)), text);
}

// With accurate answers the text is read as soon as the picture is there, not once its JPEG is
// made and asked for; the screenshot's own picture then joins that reading, and its text is the
// text of a reading of the same pixels from nothing. Without them nothing is read.
TEST_F(ScreenCaptureX11, AScreenshotsTextIsReadWhileItsJPEGIsMade) {
    HelperWindow helper;
    ASSERT_TRUE(helper.activate());
    settings.setCaptureArea("window");
    settings.setAccurateAnswers(false);
    const ScreenshotResult plain = shot();
    EXPECT_FALSE(ScreenCapture::isBeingRead(plain.picture));
    settings.setAccurateAnswers(true);
    const ScreenshotResult window = shot();
    EXPECT_TRUE(ScreenCapture::isBeingRead(window.picture));
    const QImage copy = window.picture.copy(); // the same pixels, another picture
    EXPECT_FALSE(ScreenCapture::isBeingRead(copy));
    const QString text = await(ScreenCapture::recognizeText(window.picture, 6000));
    EXPECT_TRUE(text.contains(QString::fromLatin1(HelperWindow::kText[1]))) << text.toStdString();
    EXPECT_EQ(await(ScreenCapture::recognizeText(copy, 6000)), text);
}

TEST_F(ScreenCaptureX11, RegionModeHoldsTheStoredAreaOfItsDisplay) {
    HelperWindow helper({200, 150, 900, 360});
    ASSERT_TRUE(helper.activate());
    settings.setCaptureArea("region");
    settings.setCaptureRegion({ScreenCapture::displayID(screen), QRectF(300, 250, 640, 200)});
    const QImage area = capture();
    ASSERT_EQ(area.size(), QSize(640, 200));
    EXPECT_GT(qGray(area.pixel(20, 20)), 230); // inside the helper's white window
    // Lower half beyond the bottom edge: clipped to the display.
    const QSize display = screen->geometry().size();
    settings.setCaptureRegion(
        {ScreenCapture::displayID(screen), QRectF(100, display.height() - 100, 300, 200)});
    EXPECT_EQ(capture().size(), QSize(300, 100));
    // An area of a display that is gone: the whole display.
    settings.setCaptureRegion({ScreenCapture::displayID(screen) ^ 1u, QRectF(0, 0, 300, 200)});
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
    const auto seen = [&] { return describeWindow(&overlay); };
    ASSERT_TRUE(waitFor([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }, seen));
    // It is really there, as the X server sees it, before the capture.
    ASSERT_TRUE(waitFor([&] { return holdsColor(screen->grabWindow(0).toImage(), magenta); }, 10000));
    const QRect before = overlay.geometry();

    settings.setCaptureArea("screen");
    const QImage picture = capture();
    EXPECT_FALSE(holdsColor(picture, magenta));
    EXPECT_GT(qGray(picture.pixel(500, 300)), 230); // the helper's white shows where ours was
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_TRUE(waitFor([&] { return overlay.geometry() == before; }, seen)); // settles where it was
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
    settings.setCaptureArea("region");
    settings.setCaptureRegion({ScreenCapture::displayID(screen), QRectF(900, 600, 300, 200)});
    EXPECT_EQ(capture().size(), QSize(300, 200));
    EXPECT_EQ(counter.hides, 0);
    settings.setCaptureRegion({ScreenCapture::displayID(screen), QRectF(200, 150, 300, 200)});
    EXPECT_FALSE(holdsColor(capture(), magenta));
    EXPECT_EQ(counter.hides, 1);
}
