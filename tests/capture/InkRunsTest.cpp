// Runs of ink: texture is no run and reads as nothing, a frame comes off its text, and only what
// the recogniser is sure of in a run counts.
#include "RecognizerFixtures.h"

#include <gtest/gtest.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// The lines read beside the ones that were drawn.
QStringList strayLines(const QList<RecognizedLine> &lines, const QStringList &drawn) {
    QStringList stray;
    for (const RecognizedLine &l : lines)
        if (!std::any_of(drawn.begin(), drawn.end(), [&](const QString &d) { return l.text.contains(d); }))
            stray.append(l.text);
    return stray;
}

QImage plain(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// How many pixels of `area` differ from the ground by more than a faint shade.
int inkIn(const QImage &grey, const QRect &area, int ground) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += std::abs(grey.constScanLine(y)[x] - ground) > 40;
    return n;
}

} // namespace

// Grain, pinstripes and small marks are no text: nothing is read of them, and a window among them
// is read whole. Before, grain read as hundreds of lines and the marks as one line each.
TEST(ScreenTexture, NothingIsReadWhereNothingIsWritten) {
    TextRecognizer recognizer(4);
    ASSERT_TRUE(recognizer.warmUp());
    struct Case {
        const char *what;
        QImage image;
        bool window;
        int strayLines;
    };
    QImage stripes = plain({1280, 720}, QColor(200, 205, 215));
    drawCombs(stripes, QRect(0, 0, 1280, 320));
    drawWindow(stripes, QRect(300, 400, 520, 140), kWindowLines);
    QImage marks = plain({1280, 720}, QColor(60, 110, 160));
    drawMarks(marks, 900);
    drawWindow(marks, QRect(380, 300, 520, 140), kWindowLines);
    QImage photo = grain({1280, 720}, 3);
    drawWindow(photo, QRect(300, 250, 520, 140), kWindowLines);
    // The marks keep what a page layout takes for lines among them; their runs add nothing.
    for (const Case &c :
         {Case{"grain", grain({1280, 720}), false, 0}, Case{"photo behind a window", photo, true, 3},
          Case{"pinstripes above a window", stripes, true, 0},
          Case{"marks around a window", marks, true, 16}}) {
        const QList<RecognizedLine> lines = recognizer.recognize(c.image);
        const QStringList stray = strayLines(lines, kWindowLines);
        EXPECT_LE(stray.size(), c.strayLines) << c.what << ": " << stray.join(" | ").left(600).toStdString();
        if (!c.window) continue;
        const QString read = textOf(lines, "\n");
        for (const QString &line : kWindowLines)
            EXPECT_TRUE(read.contains(line)) << c.what << ": " << line.toStdString() << "\nread:\n"
                                             << read.toStdString();
    }
}

TEST(InkRuns, TextureIsNoRunAndTextIs) {
    QImage combs = plain({600, 200}, QColor(200, 205, 215));
    drawCombs(combs, combs.rect());
    QImage text = plain({600, 60}, Qt::white);
    drawWindow(text, QRect(0, 0, 600, 60), {kWindowLines[0]});
    EXPECT_TRUE(InkRuns::find(grain({800, 400})).isEmpty());
    EXPECT_TRUE(InkRuns::find(combs).isEmpty());
    EXPECT_EQ(InkRuns::find(text).size(), 1);
}

// Of what a run reads, the stretch from its first sure word to its last counts, and only when the
// sure words hold most of it.
TEST(InkRuns, SureText) {
    using W = InkRuns::Word;
    struct Case {
        QList<W> words;
        const char *text;
    };
    const QList<Case> cases{
        {{{"Save", 96}, {"the", 95}, {"file", 94}}, "Save the file"},
        {{{"ie", 40}, {"Gi", 30}, {"The", 93}, {"storage", 95}, {"=", 20}},
         "The storage"},                                                  // doubted edges go
        {{{"What", 91}, {"is", 62}, {"it?", 90}}, "What is it?"},         // a doubt between stays
        {{{"anna@studio:", 91}, {"~", 92}, {"'", 30}}, "anna@studio: ~"}, // a sure sign stays
        {{{"E", 95}, {"=", 90}, {"|", 92}}, ""},                          // no word of two letters
        {{{"ae", 45}, {"Sate", 60}, {"oe", 30}}, ""},                     // texture: all doubted
        {{{"OK", 90}, {"ee", 10}, {"aeae", 20}, {"ok", 91}}, ""},         // doubts hold most of it
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InkRuns::sureText(c.words), c.text);
}

// A frame around a line of text comes off, and a scroll thumb beside it that touches its first
// letter, solid or stippled; the letters stay. A field's box only a little taller than its letters
// comes off too, though the margin of its part makes it short for a frame.
TEST(InkRuns, FramesComeOffAndLettersStay) {
    enum class Frame { None, Box, ThumbTouching, Oval, ShortBox, StippledThumb };
    struct Case {
        const char *what;
        Frame frame;
        QRect bounds; // the frame's, or the letters' without one
    };
    const QRect letters(24, 12, 120, 16);
    const auto drawLetters = [&](QImage &image) {
        QPainter p(&image);
        p.setPen(Qt::black);
        p.setFont(fontOf("DejaVu Sans", 14));
        p.drawText(letters, Qt::AlignLeft | Qt::AlignVCenter, "save the file");
    };
    for (const Case &c :
         {Case{"no frame", Frame::None, letters},
          {"a field's box", Frame::Box, QRect(14, 6, 191, 29)},
          {"a scroll thumb touching the first letter", Frame::ThumbTouching, QRect(20, 6, 130, 28)},
          {"an oval button", Frame::Oval, QRect(8, 6, 202, 29)},
          {"a short field's box", Frame::ShortBox, QRect(14, 9, 191, 22)},
          {"a stippled thumb touching the first letter", Frame::StippledThumb, QRect(14, 6, 132, 28)}}) {
        QImage image = plain({220, 40}, Qt::white), bare = image;
        drawLetters(image);
        drawLetters(bare);
        {
            QPainter p(&image);
            p.setPen(Qt::black);
            p.setRenderHint(QPainter::Antialiasing, c.frame == Frame::Oval);
            switch (c.frame) {
            case Frame::None:
                break;
            case Frame::Box:
                p.drawRect(QRect(14, 6, 190, 28));
                break;
            case Frame::ThumbTouching:
                p.fillRect(QRect(20, 6, 5, 28), QColor(150, 150, 150));
                break;
            case Frame::Oval:
                p.drawRoundedRect(QRectF(8.5, 6.5, 200, 27), 13, 13);
                break;
            case Frame::ShortBox:
                p.drawRect(QRect(14, 9, 190, 21));
                break;
            case Frame::StippledThumb:
                for (int y = 6; y < 34; ++y)
                    for (int x = 14; x < 24; ++x)
                        if ((x + y) % 2 == 0) p.drawPoint(x, y);
                p.drawLine(24, 6, 24, 33);
                break;
            }
        }
        // The part a run of ink gives: the frame and a few pixels around it.
        const QRect part =
            c.bounds.adjusted(-PageCuts::kSide, -PageCuts::kSide, PageCuts::kSide, PageCuts::kSide);
        const QImage out = InkRuns::unframed(PageCuts::grey(image), part);
        const QRect inner = letters.adjusted(2, 0, 0, 0).translated(-part.topLeft());
        const QRect first =
            QRect(letters.left() + 2, letters.top(), 8, letters.height()).translated(-part.topLeft());
        const QRect around = letters.adjusted(-1, -2, 1, 2).translated(-part.topLeft());
        // The letters keep their ink; nothing stays outside them where the frame was.
        const QImage unframedBare = PageCuts::grey(bare).copy(part);
        for (const QRect &r : {inner, first})
            EXPECT_GE(10 * inkIn(out, r, 255), 9 * inkIn(unframedBare, r, 255)) << c.what;
        EXPECT_EQ(inkIn(out, out.rect(), 255) - inkIn(out, around, 255), 0) << c.what;
    }
}

TEST(InkRuns, ABarThatStandsForIIsReadAsI) {
    const QList<std::pair<const char *, const char *>> cases{
        {"Yes, | booked a table", "Yes, I booked a table"},
        {"| think so. | will call", "I think so. I will call"},
        {"ls -l | grep notes", "ls -l | grep notes"}, // a pipe after a word
        {"a | b", "a | b"},
        {"Done, | Next", "Done, | Next"}, // a bar before a capital: a separator
        {"|", "|"},
        {"", ""},
    };
    for (const auto &[line, text] : cases)
        EXPECT_EQ(InkRuns::withPronoun(line), text) << line;
}

// A line's end the layout cut off: the run's reading takes the place of the part it covers.
TEST(InkRuns, ARunTakesThePlaceOfThePartOfALineItCovers) {
    const QRect line(63, 155, 401, 12);
    const QString cut = "His daughter wrote from the city about her work at the library, inc";
    EXPECT_EQ(
        InkRuns::joined(cut, line, "at the library, including the new reading room",
                        QRect(348, 152, 408, 15)),
        "His daughter wrote from the city about her work at the library, including the new reading room");
    // Its start cut off: the run reaches past the line's left end.
    EXPECT_EQ(InkRuns::joined("ary including the new", QRect(100, 10, 130, 12), "the library including",
                              QRect(40, 8, 150, 15)),
              "the library including the new");
    // Past neither end, or past both: nothing to join.
    EXPECT_EQ(InkRuns::joined(cut, line, "work", QRect(300, 152, 40, 15)), "");
    EXPECT_EQ(InkRuns::joined(cut, line, "whole", QRect(40, 152, 500, 15)), "");
}

// Every run shaped as a line is read, however many (a terminal's rows); of the rest only the
// widest few (marks strewn over a desktop).
TEST(InkRuns, EveryLineIsReadAndOnlyTheWidestFewMarks) {
    QList<QRect> runs;
    for (int row = 0; row < 60; ++row)
        runs.append(QRect(10, 10 + 12 * row, 300 + row, 9));
    for (int mark = 0; mark < 500; ++mark)
        runs.append(QRect(400 + (mark % 50) * 20, 10 + (mark / 50) * 20, 8 + mark % 7, 8));
    const QList<QRect> chosen = InkRuns::toRead(runs, {});
    EXPECT_EQ(std::count_if(chosen.begin(), chosen.end(), [](const QRect &r) { return r.width() >= 300; }),
              60);
    EXPECT_EQ(chosen.size(), 60 + InkRuns::kMostReads);
    for (const QRect &r : chosen) {
        if (r.width() < 300) {
            EXPECT_GE(r.width(), 13); // the widest marks
        }
    }
    // A run read already is not read again.
    EXPECT_TRUE(InkRuns::toRead({QRect(10, 10, 300, 9)}, {QRect(8, 9, 305, 11)}).isEmpty());
}

// Two windows' lines the layout took for one row stay apart: a faint border between them, or
// another ground; two words of one line do not.
TEST(InkRuns, TwoWindowsLinesArePartedAndOneLinesWordsAreNot) {
    QImage g(400, 60, QImage::Format_Grayscale8);
    g.fill(250);
    const QRect left(20, 20, 100, 14);
    struct Case {
        const char *what;
        std::function<void(QImage &)> draw;
        bool parted;
        QRect right = QRect(160, 22, 100, 14);
    };
    const QList<Case> cases{
        {"one ground, nothing between", [](QImage &) {}, false},
        {"a border one shade off, touching the left word",
         [](QImage &i) {
             for (int y = 0; y < i.height(); ++y)
                 i.scanLine(y)[121] = 222;
         },
         true},
        {"a letter's soft side beside the gap, as tall as the letters",
         [](QImage &i) {
             for (int y = 22; y < 34; ++y)
                 i.scanLine(y)[158] = 210;
         },
         false},
        {"the right word one thin letter, its box all ink",
         [](QImage &i) {
             for (int y = 22; y < 36; ++y)
                 std::fill_n(i.scanLine(y) + 160, 2, uchar(20));
         },
         false, QRect(160, 22, 2, 14)},
        {"a gradient from one word to the other",
         [](QImage &i) {
             for (int y = 0; y < i.height(); ++y)
                 for (int x = 0; x < i.width(); ++x)
                     i.scanLine(y)[x] = uchar(40 + x / 2);
         },
         false},
        {"the right word on a title bar's grey",
         [](QImage &i) {
             for (int y = 15; y < 45; ++y)
                 std::fill_n(i.scanLine(y) + 150, 250, uchar(222));
         },
         true},
    };
    for (const Case &c : cases) {
        QImage image = g.copy();
        c.draw(image);
        EXPECT_EQ(InkRuns::parted(image, left, c.right), c.parted) << c.what;
    }
}

// Two oval buttons side by side make one run: each oval comes off, and the words stay.
TEST(InkRuns, OvalButtonsSideBySideComeOffAndTheirWordsStay) {
    QImage image = plain({200, 34}, Qt::white), bare = image;
    const QList<std::pair<QRect, const char *>> buttons{{QRect(6, 5, 70, 22), "Save"},
                                                        {QRect(82, 5, 100, 22), "Discard"}};
    for (QImage *target : {&image, &bare}) {
        QPainter p(target);
        p.setPen(Qt::black);
        p.setFont(fontOf("DejaVu Sans Mono", 14, true));
        for (const auto &[box, word] : buttons)
            p.drawText(box, Qt::AlignCenter, word);
        if (target == &bare) continue;
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto &[box, word] : buttons)
            p.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    const QRect part(3, 2, 182, 28); // the run and its margin
    const QImage out = InkRuns::unframed(PageCuts::grey(image), part);
    const QImage words = PageCuts::grey(bare).copy(part);
    // What stays is the words' ink, near enough pixel for pixel.
    EXPECT_GE(10 * inkIn(out, out.rect(), 255), 9 * inkIn(words, words.rect(), 255));
    EXPECT_LE(10 * inkIn(out, out.rect(), 255), 11 * inkIn(words, words.rect(), 255));
}
