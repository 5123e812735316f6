// The X programs' screens drawn on the live test desktop, a check of their own: each program shows
// its window with its text, whatever fonts the desktop has (with or without the standard X fonts),
// and a reading of the grab finds the lines known to be there. How well the recogniser reads them
// is judged on the kept pictures (TextRecognizerCorpusTest), the same pixels on every machine.
#include "DesktopCorpus.h"
#include "TextWords.h"

#include "platform/TextRecognizer.h"

#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

TEST(DesktopScreens, EachProgramShowsItsWindowWithItsKnownLines) {
    TextRecognizer recognizer(2);
    ASSERT_TRUE(recognizer.warmUp());
    QTemporaryDir work;
    for (const desktop::Scene &scene : desktop::scenes(work.path())) {
        const std::string name = scene.name.toStdString();
        QString seen;
        const QImage image = desktop::draw(scene, &seen);
        ASSERT_FALSE(image.isNull()) << name << ": " << seen.toStdString();
        // Ink on the desktop: more than the bare desktop's one colour.
        const QRgb bare = image.pixel(image.width() - 1, image.height() - 1);
        qsizetype ink = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                ink += image.pixel(x, y) != bare ? 1 : 0;
        EXPECT_GT(ink, 2000) << name << ": the desktop is bare";
        // Each known line is there; another font may make a letter or a word read otherwise, so three
        // words in four are enough.
        const QString reading = readingOrder(recognizer.recognize(image), image.size());
        for (const QString &line : scene.known) {
            const int words = int(wordsOf(line).size());
            EXPECT_GE(4 * wordsHeld(line, reading), 3 * words)
                << name << ": \"" << line.toStdString() << "\" is not on the desktop; read:\n"
                << reading.toStdString();
        }
    }
    QProcess::execute("xsetroot", {"-solid", "black"});
}
