// Banded, pooled text recognition: cuts fall between lines of text, and reading in bands gives
// the words of one whole-page pass.
#include "platform/TextRecognizer.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace pevrix;

namespace {

const QStringList kLines{
    "Pevrix reads the quarterly budget review",       "Seventy percent of customers opened the update",
    "The meeting notes list three open questions",    "Every decision needs an owner and a date",
    "Release version twelve after the design review", "Storage and memory stay within the plan"};

// Lines of text at 20-pixel spacing, with a panel border down the left side.
QImage page(bool dark = false) {
    QImage image(900, 40 + 26 * int(kLines.size()), QImage::Format_RGB32);
    image.fill(dark ? QColor(30, 30, 34) : QColor(Qt::white));
    QPainter p(&image);
    p.setPen(dark ? QColor(230, 230, 230) : QColor(Qt::black));
    p.drawLine(4, 0, 4, image.height());
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    p.setFont(font);
    for (qsizetype i = 0; i < kLines.size(); ++i)
        p.drawText(20, 34 + 26 * int(i), kLines[i]);
    return image;
}

bool rowHasText(const QImage &image, int y) {
    const QColor background = image.pixelColor(image.width() - 1, 0);
    for (int x = 10; x < image.width(); ++x)
        if (image.pixelColor(x, y) != background) return true;
    return false;
}

QString words(const QList<RecognizedLine> &lines) {
    QStringList texts;
    for (const RecognizedLine &l : lines)
        texts.append(l.text);
    return texts.join(' ');
}

} // namespace

TEST(TextRecognizer, BandCutsFallOnBlankRowsDespiteAPanelBorder) {
    for (bool dark : {false, true}) {
        const QImage image = page(dark);
        const QList<int> cuts = TextRecognizer::bandCuts(image, 4);
        EXPECT_EQ(cuts.size(), 3) << dark;
        int previous = 0;
        for (int cut : cuts) {
            EXPECT_GT(cut, previous);
            EXPECT_FALSE(rowHasText(image, cut)) << "cut at " << cut << " crosses text";
            previous = cut;
        }
    }
    QImage blank(300, 300, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_TRUE(TextRecognizer::bandCuts(blank, 8).isEmpty());
    EXPECT_TRUE(TextRecognizer::bandCuts(page(), 1).isEmpty());
}

TEST(TextRecognizer, BandsReadTheSameLinesAsOneWholePass) {
    TextRecognizer recognizer(3);
    ASSERT_TRUE(recognizer.warmUp());
    const QImage image = page();
    const QList<RecognizedLine> banded = recognizer.recognize(image);
    const QList<RecognizedLine> whole = recognizer.recognizeWhole(image);
    ASSERT_EQ(banded.size(), kLines.size());
    for (qsizetype i = 0; i < kLines.size(); ++i) {
        EXPECT_EQ(banded[i].text, kLines[i]);
        // Boxes are in the whole picture's pixels, whichever band read them.
        EXPECT_NEAR(banded[i].box.center().y(), 28 + 26 * int(i), 8) << i;
    }
    EXPECT_EQ(words(banded), words(whole));
    EXPECT_TRUE(recognizer.recognize(QImage()).isEmpty());
}

TEST(TextRecognizer, MissingLanguageDataGivesNothing) {
    TextRecognizer recognizer(1, "no-such-language");
    EXPECT_FALSE(recognizer.warmUp());
    EXPECT_TRUE(recognizer.recognize(page()).isEmpty());
}
