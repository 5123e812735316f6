// The rules of screenshots that need no X server: sizes, areas, window choice, reading order,
// display ids and errors.
#include "capture/ScreenCapture.h"
#include "TempHome.h"
#include "capture/TextLineOrder.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "platform/ScreenGrabber.h"
#include "platform/TextRecognizer.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <algorithm>
#include <gtest/gtest.h>

using namespace pevrix;

TEST(ScreenCapture, PixelSizeCapsTheLongerSideAndNeverEnlarges) {
    struct Case {
        QSizeF points;
        double scale, maxSide;
        QSize pixels;
    };
    // Points times scale gives the real pixels, and the cap applies to those: 1512x982 at 2 is
    // 3024x1964, and 2048/3024 brings the height to 1330.1, rounded to 1330. 400x300 at 2 is
    // 800x600, under the cap, so it stays.
    for (const Case &c : {Case{{1512, 982}, 2, 2048, {2048, 1330}}, Case{{1920, 1080}, 1, 2048, {1920, 1080}},
                          Case{{1440, 900}, 2, 2048, {2048, 1280}}, Case{{400, 300}, 2, 2048, {800, 600}},
                          Case{{3840, 2160}, 1, 2048, {2048, 1152}}, Case{{900, 1600}, 1, 800, {450, 800}},
                          Case{{1000, 1000}, 1, 500, {500, 500}}})
        EXPECT_EQ(ScreenCapture::pixelSize(c.points, c.scale, c.maxSide), c.pixels)
            << c.points.width() << "x" << c.points.height() << "@" << c.scale;
}

TEST(ScreenCapture, StoredAreaIsClippedToTheDisplayAndMustKeepMoreThan20Points) {
    const QSizeF display(1920, 1080);
    // The area ends at 980 + 200 = 1180, past the bottom edge at 1080, so 100 of its height is
    // left.
    EXPECT_EQ(ScreenCapture::clippedArea({100, 980, 300, 200}, display), QRectF(100, 980, 300, 100));
    EXPECT_EQ(ScreenCapture::clippedArea({10, 10, 21, 21}, display), QRectF(10, 10, 21, 21));
    // Both sides must exceed 20, so a width of exactly 20 is refused however tall the area is.
    EXPECT_EQ(ScreenCapture::clippedArea({10, 10, 20, 400}, display), std::nullopt);
    // The size is judged after clipping: 300 was stored, but only 1900 to 1920 is on the display.
    EXPECT_EQ(ScreenCapture::clippedArea({1900, 10, 300, 300}, display), std::nullopt); // 20 wide on screen
    EXPECT_EQ(ScreenCapture::clippedArea({-50, -50, 100, 100}, display), QRectF(0, 0, 50, 50));
    EXPECT_EQ(ScreenCapture::clippedArea({3000, 10, 300, 300}, display), std::nullopt);
}

TEST(ScreenCapture, LargestWindowPrefersTheFirstOfEqualOnesAndSkipsNarrowOnes) {
    EXPECT_EQ(ScreenCapture::largestWindow({}), std::nullopt);
    // Each side must be longer than 80, so one long side does not make up for a short one.
    EXPECT_EQ(ScreenCapture::largestWindow({{0, 0, 80, 500}, {0, 0, 500, 80}}), std::nullopt);
    // The answer is an index into the whole list, skipped windows included. The first window has
    // the largest area but is too narrow; the other two both cover 20000, and the earlier one
    // wins.
    EXPECT_EQ(ScreenCapture::largestWindow({{0, 0, 80, 5000}, {5, 5, 200, 100}, {9, 9, 100, 200}}), 1);
    EXPECT_EQ(ScreenCapture::largestWindow({{0, 0, 81, 81}, {0, 0, 400, 300}, {0, 0, 401, 300}}), 2);
}

TEST(ScreenCapture, EncodesAScaledJpeg) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray jpeg = ScreenCapture::encodeJPEG(image, {200, 150});
    ASSERT_GT(jpeg.size(), 4);
    // FF D8 is the marker that starts every JPEG stream.
    EXPECT_EQ(quint8(jpeg[0]), 0xFF);
    EXPECT_EQ(quint8(jpeg[1]), 0xD8);
    EXPECT_EQ(QImage::fromData(jpeg, "JPG").size(), QSize(200, 150));
}

TEST(ScreenCapture, OffX11TheScreenshotSaysWhyAndRecognitionHasNothingToRead) {
    // The case only means something on a platform other than xcb, so it stops here when run on a
    // real X11 session.
    ASSERT_NE(QGuiApplication::platformName(), "xcb");
    test::TempHome home;
    TextRecognizer recognizer(1);
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    const ScreenshotResult result =
        ScreenCapture::captureJPEGBase64(2048, AppSettings(prefs), recognizer).result();
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.picture.isNull());
    EXPECT_EQ(result.error, CaptureError::PermissionNeeded);
    EXPECT_TRUE(result.errorText().contains("X11"));
    // The last picture is shared by the whole process. No capture has succeeded, so there is none
    // to read and the text is empty rather than an error.
    EXPECT_EQ(ScreenCapture::recognizeLastText(recognizer, 6000).result(), "");
    EXPECT_EQ(ScreenCapture::recognizeText(recognizer, QImage(), 6000).result(), "");
}

TEST(ScreenCapture, RecognizeTextReadsThePictureItIsGivenInReadingOrderCutToTheLimit) {
    // Two panels side by side: lines read top to bottom, and left to right within a line.
    QImage picture(1000, 260, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    p.setFont(font);
    p.drawText(30, 60, "Budget review");
    p.drawText(560, 60, "Open questions");
    p.drawText(30, 160, "Seventy percent opened it");
    // The painter has to let go of the picture before recognition uses it; otherwise it would stay
    // active on it until the end of the test.
    p.end();
    TextRecognizer recognizer;
    const QString text = ScreenCapture::recognizeText(recognizer, picture, 6000).result();
    // simplified() turns line breaks into spaces, so the check holds whether the two texts at the
    // same height come back as one line or as two.
    EXPECT_EQ(text.simplified(), "Budget review Open questions Seventy percent opened it")
        << text.toStdString();
    // The two counts agree only when no line is blank and no line break leads or trails the text.
    EXPECT_EQ(text.count('\n') + 1, text.split('\n', Qt::SkipEmptyParts).size()); // no empty lines
    // The limit counts characters, not words, so the cut may fall inside "review".
    EXPECT_EQ(ScreenCapture::recognizeText(recognizer, picture, 10).result(), "Budget rev");
}

TEST(CaptureError, DescriptionsAreTheUserFacingTexts) {
    EXPECT_EQ(description(CaptureError::NoDisplay), "No display found to capture.");
    EXPECT_EQ(description(CaptureError::EncodeFailed), "Could not encode the screenshot.");
    EXPECT_FALSE(description(CaptureError::PermissionNeeded).contains("System Settings"));
}

TEST(DisplayID, IsTheFnv1a32HashOfTheScreenName) {
    struct Case {
        const char *text;
        quint32 hash;
    };
    // The empty text leaves the hash at its starting value, the FNV-1a 32-bit offset basis.
    for (const Case &c : {Case{"", 0x811c9dc5u}, Case{"a", 0xe40c292cu}, Case{"foobar", 0xbf9cf968u}})
        EXPECT_EQ(ScreenGrabber::fnv1a32(c.text), c.hash) << c.text;
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The id is the hash of the name's UTF-8 bytes, so it depends on nothing but the screen's
    // name.
    EXPECT_EQ(ScreenCapture::displayID(screen), ScreenGrabber::fnv1a32(screen->name().toUtf8()));
    EXPECT_NE(ScreenCapture::displayID(screen), 0u);
    EXPECT_EQ(ScreenGrabber::screenWithID(ScreenCapture::displayID(screen)), screen);
    // 0 stands for no display in both directions: a null screen gives 0, and 0 finds no screen.
    EXPECT_EQ(ScreenCapture::displayID(nullptr), 0u);
    EXPECT_EQ(ScreenGrabber::screenWithID(0), nullptr);
}

namespace {
TextLine line(const char *text, double midY, double minX) {
    return {text, QRectF(minX, midY - 0.01, 0.2, 0.02)};
}
} // namespace

TEST(TextLineOrder, HigherLinesFirstAndCloseOnesByTheirLeftEdge) {
    // Within 0.01 the left edge decides; beyond it the higher line wins whatever its left edge.
    EXPECT_EQ(joinInReadingOrder({line("right", 0.500, 0.6), line("left", 0.505, 0.1)}), "left\nright");
    EXPECT_EQ(joinInReadingOrder({line("low", 0.50, 0.1), line("high", 0.52, 0.9)}), "high\nlow");
    EXPECT_EQ(joinInReadingOrder({line("b", 0.3, 0.1), line("a", 0.9, 0.1), line("c", 0.1, 0.1)}), "a\nb\nc");
    // Same line, same left edge: the recogniser's order stays.
    EXPECT_EQ(joinInReadingOrder({line("first", 0.5, 0.2), line("second", 0.5, 0.2)}), "first\nsecond");
    EXPECT_EQ(joinInReadingOrder({}), "");
}

TEST(TextLineOrder, RowsOfSmallTextCloserThanTheToleranceKeepTheirOrder) {
    // A terminal's 10 px rows on a 1080 px screen: the lower row starts a pixel further left.
    const auto row = [](const char *text, int top, int height, int left) {
        return TextLine{text, QRectF(left / 1920.0, 1.0 - (top + height) / 1080.0, 0.3, height / 1080.0)};
    };
    // The middles are 289.5 and 281 pixels down, 8.5 / 1080 = 0.0079 apart and so within 0.01. The
    // left edge alone would put the lower row first, as 63 is less than 64.
    EXPECT_EQ(joinInReadingOrder({row("during a storm", 285, 9, 63), row("In the autumn", 275, 12, 64)}),
              "In the autumn\nduring a storm");
    // One row read in two pieces a pixel or two apart still reads left to right.
    EXPECT_EQ(joinInReadingOrder({row("right", 274, 12, 400), row("left", 276, 12, 60)}), "left\nright");
}

TEST(TextLineOrder, ChainedLinesWithinTheToleranceSortWithoutHarm) {
    // 0.500 ~ 0.508 ~ 0.516 but 0.500 and 0.516 are apart: not a strict weak ordering.
    QList<TextLine> lines{line("c", 0.516, 0.9), line("a", 0.500, 0.1), line("b", 0.508, 0.5)};
    // No single order is right for such a chain, so only the presence of each line is checked.
    // Handing this comparison to std::sort would be undefined behaviour.
    const QString text = joinInReadingOrder(lines);
    QStringList parts = text.split('\n');
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, QStringList({"a", "b", "c"}));
}

TEST(MergeSort, IsStableAndSurvivesAnyComparison) {
    QRandomGenerator random(11);
    // A consistent comparison: the same order as std::stable_sort.
    QList<std::pair<int, int>> items;
    // 500 items share 20 keys, so ties are plentiful, and the second number records the original
    // place, which exposes a tie that was swapped.
    for (int i = 0; i < 500; ++i)
        items.append({int(random.bounded(20)), i});
    QList<std::pair<int, int>> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.first < b.first; });
    mergeSort(items, [](auto a, auto b) { return a.first < b.first; });
    EXPECT_EQ(items, expected);
    // Rock, paper, scissors and a random answer: every element still comes out exactly once.
    for (auto before : {+[](int a, int b) { return (b - a + 3) % 3 == 1; },
                        +[](int, int) { return QRandomGenerator::global()->bounded(2) == 0; }}) {
        QList<int> values;
        // Values are distinct and rising, and each keeps i % 3 as its remainder: i = 4 gives 13,
        // and 13 % 3 = 1. Sorting the result again must therefore restore the list exactly, unless
        // an element was lost or doubled.
        for (int i = 0; i < 301; ++i)
            values.append(i % 3 + 3 * i);
        QList<int> sorted = values;
        mergeSort(sorted, [&](int a, int b) { return before(a % 3, b % 3); });
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, values);
    }
}
