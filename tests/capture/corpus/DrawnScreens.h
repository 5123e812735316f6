/*
 * Builds a list of pictures, each with a name and, where it holds writing, the text a reader
 * should find in it. A background is painted first, from a flat colour, seeded noise or a
 * gradient, and windows or text go on top in back-to-front order. Text windows are described by
 * one structure that is used twice: once to paint them and once to work out which words stay
 * uncovered. Those two steps repeat the same layout arithmetic, so a change to margins or line
 * spacing in one has to be made in the other.
 */
#pragma once

// Screens drawn by code, with their words: texture that holds no text (photo grain, pinstripes,
// small chequered marks) alone and around windows, white text over a gradient, chat bubbles and two
// overlapping windows. Seeded and drawn offscreen, so every run and machine gets the same pixels.

#include "../ScreenCorpus.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QRandomGenerator>
#include <algorithm>
#include <vector>

namespace pevrix::test {

namespace drawn {

// The 32-bit format is relied on by code that writes pixels straight into the scan lines. The
// fixed resolution keeps fonts sized in points from following the machine's screen.
inline QImage blank(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    image.setDotsPerMeterX(3780); // 96 dpi
    image.setDotsPerMeterY(3780);
    return image;
}

// A photo's look: soft patches of colour at two scales, and grain on every pixel.
inline QImage grain(QSize size, quint32 seed) {
    // One generator feeds the coarse points, then the fine points, then the pixel noise. Adding,
    // removing or reordering a draw changes everything after it.
    QRandomGenerator random(seed);
    struct Field {
        int step, columns;
        std::vector<int> values; // r, g, b per point
    };
    // Fills a grid of random colours, one point every `step` pixels. The three channels of a point
    // share `base` and differ by less than a third of `spread`, so patches are tinted greys, not
    // vivid colours.
    const auto field = [&](int step, int spread) {
        // Two more than the whole steps, because a pixel also reads the point to its right. At
        // 1920 wide and step 180 that is 10 + 2 = 12 columns: the last pixel lies in cell 10 and
        // reads point 11.
        Field f{step, size.width() / step + 2, {}};
        const int rows = size.height() / step + 2;
        for (int i = 0; i < f.columns * rows; ++i) {
            const int base = int(random.bounded(spread));
            for (int c = 0; c < 3; ++c)
                f.values.push_back(base + int(random.bounded(spread / 3)));
        }
        return f;
    };
    const Field coarse = field(180, 150), fine = field(22, 60);
    // Blends the four grid points around a pixel for one channel, so that patches have no hard
    // edges. With step 180, x = 225 gives cell 1 and fx = 0.25: three quarters of point 1 and a
    // quarter of point 2.
    const auto at = [](const Field &f, int x, int y, int c) {
        const int cx = x / f.step, cy = y / f.step;
        const double fx = double(x % f.step) / f.step, fy = double(y % f.step) / f.step;
        const auto v = [&](int i, int j) {
            // Points are stored row by row with three values each, hence the factor 3 before the
            // channel is added.
            return double(f.values[size_t(((cy + j) * f.columns + cx + i) * 3 + c)]);
        };
        return (v(0, 0) * (1 - fx) + v(1, 0) * fx) * (1 - fy) + (v(0, 1) * (1 - fx) + v(1, 1) * fx) * fy;
    };
    QImage image = blank(size, Qt::black);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // From -20 to 20, drawn once per pixel and added to all three channels, so the grain
            // changes brightness rather than hue. The sum can reach 40 + 198 + 78 + 20 = 336,
            // which is why it is clamped.
            const int noise = int(random.bounded(41)) - 20;
            int rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = std::clamp(int(40 + at(coarse, x, y, c) + at(fine, x, y, c)) + noise, 0, 255);
            line[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return image;
}

// A window of plain lines of text under a title bar; `visible` gets, line by line, the words no
// later window covers (a word cut by `cover` is left out).
struct TextWindow {
    // `font` both paints the lines and measures them, so the calculated word boxes match the drawn
    // words.
    QRect frame;
    QString title;
    QStringList lines;
    QFont font;
    QColor window = QColor(250, 250, 250), text = QColor(20, 20, 20);
};

// Lines are neither wrapped nor clipped: one wider than the frame would run out over the
// background, so frames must be chosen to fit their text.
inline void drawTextWindow(QPainter &p, const TextWindow &w) {
    constexpr int kTitle = 28;
    p.fillRect(w.frame, corpus::kLight.title);
    p.setPen(corpus::kLight.titleText);
    p.setFont(corpus::font("DejaVu Sans", 13));
    p.drawText(QRect(w.frame.left(), w.frame.top(), w.frame.width(), kTitle), Qt::AlignCenter, w.title);
    // The whole frame was filled in the title colour; insetting the body by one pixel leaves that
    // colour as a thin border.
    p.fillRect(w.frame.adjusted(1, kTitle, -1, -1), w.window);
    p.setPen(w.text);
    p.setFont(w.font);
    const QFontMetrics metrics(w.font);
    int y = w.frame.top() + kTitle + 14 + metrics.ascent();
    for (const QString &line : w.lines) {
        p.drawText(w.frame.left() + 16, y, line);
        y += metrics.lineSpacing() + 4;
    }
}

// The words of `w` that `cover` leaves whole, line by line.
inline QString visibleText(const TextWindow &w, const QRect &cover) {
    // Has to equal the title height used for drawing, or the boxes shift against the painted
    // lines. The title itself is listed even when `cover` lies over it.
    constexpr int kTitle = 28;
    const QFontMetrics metrics(w.font);
    QStringList out{w.title};
    // The top of the line, not its baseline: the boxes here are measured downwards from it.
    int y = w.frame.top() + kTitle + 14;
    for (const QString &line : w.lines) {
        const QRect lineBox(w.frame.left() + 16, y, metrics.horizontalAdvance(line), metrics.height());
        QStringList words;
        int from = 0;
        for (const QString &word : line.split(' ')) {
            // Measures the text before the word, spaces included, instead of adding up word
            // widths. In "Bread, butter", the second word has from = 6 + 1 = 7, so its left edge
            // is the width of "Bread, ".
            const int left = lineBox.left() + metrics.horizontalAdvance(line.left(from));
            const QRect box(left, y, metrics.horizontalAdvance(word), metrics.height());
            // Touching `cover` by one pixel is enough to drop a word. An empty rectangle
            // intersects nothing, so passing {} keeps the whole text.
            if (!box.intersects(cover)) words.append(word);
            from += int(word.size()) + 1;
        }
        // A line with all its words covered is left out, with no empty line in its place.
        if (!words.isEmpty()) out.append(words.join(' '));
        y += metrics.lineSpacing() + 4;
    }
    return out.join('\n');
}

inline const QStringList kWindowLines = {
    "The courier comes on Thursday between nine and eleven in the morning.",
    "Please leave the parcels for the printer by the front desk downstairs.",
    "The meeting about the new office moves to the small room on Friday.",
    "Bring the signed forms and a copy of the floor plan to the meeting.",
};

} // namespace drawn

inline QList<CorpusScreen> drawnScreens() {
    using namespace corpus;
    using namespace drawn;
    const QSize full(1920, 1080);
    QList<CorpusScreen> list;
    // Nothing is written here.
    list.append({"grain-full-screen", grain(full, 11)});
    {
        // Another seed than the full-screen grain, so the two pictures do not share a background.
        QImage image = grain(full, 23);
        QPainter p(&image);
        const TextWindow w{{620, 380, 700, 210}, "Deliveries", kWindowLines, font("DejaVu Sans", 15)};
        drawTextWindow(p, w);
        list.append({"grainy-photo-behind-window", image, {kWindowLines.first()}, {visibleText(w, {})}});
    }
    {
        // Pinstripes: small combs of five 1-pixel lines over the top of the screen.
        QImage image = blank(full, QColor(64, 74, 92));
        QPainter p(&image);
        p.setPen(QColor(176, 186, 200));
        // Each comb is 9 pixels wide and 10 tall, with 9 blank pixels beside it and 4 blank rows
        // below. Every second row is shifted by 8. The last row starts at 588 and ends at 597,
        // clear of the window at 660.
        for (int y = 0; y < 600; y += 14)
            for (int x = (y / 14) % 2 * 8; x < full.width(); x += 18)
                for (int line = 0; line < 5; ++line)
                    p.drawLine(x + 2 * line, y, x + 2 * line, y + 9);
        // Adjacent literals join into one string, so this is four long lines, not eight.
        const QStringList lines = {
            "The heating in the east wing is switched off from Monday while the new pipes are fitted by the "
            "team",
            "Staff on the second floor can work from the library or from home until the end of the month as "
            "agreed",
            "Keys for the storage rooms are kept at the front desk and must be signed out and returned each "
            "evening",
            "Questions about the work go to the facilities office, which answers every message within one "
            "working day",
        };
        const TextWindow w{{140, 660, 1640, 200}, "Building notice", lines, font("DejaVu Sans", 16)};
        drawTextWindow(p, w);
        list.append({"stripes-above-window", image, lines, {visibleText(w, {})}});
    }
    {
        // About 2,000 small chequered marks scattered over the desktop, and one message window.
        QImage image = blank(full, QColor(34, 96, 84));
        QPainter p(&image);
        QRandomGenerator random(5);
        // 41 rows of 48 marks, 1968 in all. A mark is 8 pixels square and moves by at most 19
        // across and 9 down, so it stays within its 40 by 26 cell and never touches a neighbour or
        // the screen's edge.
        for (int y = 6; y < full.height() - 16; y += 26)
            for (int x = 6; x < full.width() - 16; x += 40) {
                const QPoint at(x + int(random.bounded(20)), y + int(random.bounded(10)));
                for (int cy = 0; cy < 4; ++cy)
                    for (int cx = 0; cx < 4; ++cx)
                        p.fillRect(at.x() + 2 * cx, at.y() + 2 * cy, 2, 2,
                                   (cx + cy) % 2 ? QColor(230, 230, 210) : QColor(20, 40, 36));
            }
        const TextWindow w{
            {760, 460, 420, 120}, "Backup", {"The backup finished without errors."}, font("DejaVu Sans", 15)};
        // Painted after the marks, so none shows through behind the message.
        drawTextWindow(p, w);
        list.append(
            {"marks-with-one-window", image, {"The backup finished without errors."}, {visibleText(w, {})}});
    }
    {
        // White text over a gradient from dark blue to orange; the ends of the long lines on orange.
        QImage image = blank(full, Qt::black);
        QPainter p(&image);
        // Colour depends on x alone, and past 1300 it stays at the last one. Half-way, at 650, it
        // is (130, 89, 66), so the contrast with white text falls steadily along each line.
        QLinearGradient gradient(0, 0, 1300, 0); // orange from where the long lines end
        gradient.setColorAt(0, QColor(16, 28, 88));
        gradient.setColorAt(1, QColor(244, 150, 44));
        p.fillRect(image.rect(), gradient);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QStringList lines = {
            "The school theatre group meets every Wednesday after lessons in the old hall behind the gym",
            "Children who want to take part should finish their class",
            "work first and bring a note from home signed by a parent",
            "This year the group builds a play with a small puppet theatre and music",
            "Costumes are sewn by volunteers and anyone who can help with the painting of the stage or the "
            "lights is welcome",
            "Please tell the office if you need anything else",
            "The first show is planned for the last Friday before the winter holidays",
            "Tickets are free but the seats in the hall are few so come early to find a good one near the "
            "stage",
        };
        p.setPen(Qt::white);
        p.setFont(font("DejaVu Sans", 20));
        int y = 180;
        for (const QString &line : lines) {
            p.drawText(120, y, line);
            y += 44;
        }
        // No single line is named here; the full text alone says what is written.
        list.append({"white-text-over-gradient-20", image, {}, {lines.join('\n')}});
    }
    {
        // A chat with bubbles left and right.
        const QSize size(1600, 900);
        QImage image = blank(size, QColor(58, 110, 165));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRect window(360, 60, 880, 780);
        p.fillRect(window, QColor(246, 246, 248));
        p.fillRect(QRect(window.topLeft(), QSize(window.width(), 56)), QColor(232, 232, 236));
        QFont name = font("DejaVu Sans", 16);
        name.setBold(true);
        p.setFont(name);
        p.setPen(QColor(20, 20, 20));
        p.drawText(QRect(window.left() + 24, window.top(), 400, 56), Qt::AlignLeft | Qt::AlignVCenter,
                   "Maria Lopez");
        // `mine` picks the side and the colours of a bubble; the order is from top to bottom.
        const struct {
            bool mine;
            const char *text;
        } messages[] = {
            {false, "Are we still going out for dinner tonight?"},
            {true, "Yes, I booked a table for ten this evening at the Italian place near the station."},
            {false, "Great, should I bring anything?"},
            {true, "Just the tickets for the concert, I left them on the kitchen table."},
            {false, "Found them. See you at the station at half past nine."},
            {true, "Perfect, see you there."},
        };
        // The painter and the metrics must use the same font, or the text would wrap differently
        // from the bubble measured for it.
        const QFont body = font("DejaVu Sans", 15);
        p.setFont(body);
        const QFontMetrics metrics(body);
        QStringList texts{"Maria Lopez"};
        int y = window.top() + 80;
        for (const auto &m : messages) {
            // Wraps at 440 pixels and returns the space really used, so a short message gets a
            // narrow bubble.
            const QRect text = metrics.boundingRect(QRect(0, 0, 440, 400), Qt::TextWordWrap, m.text);
            // 28 and 20 are the padding of both sides together. The window's right edge is 1239,
            // so a text 200 wide on the right gives a bubble from 987 to 1214, 24 pixels of
            // background short of that edge; those on the left start at 384.
            const QRect bubble(m.mine ? window.right() - 24 - text.width() - 28 : window.left() + 24, y,
                               text.width() + 28, text.height() + 20);
            // Without a pen the bubble has no outline; the pen is set again before the text is
            // drawn.
            p.setPen(Qt::NoPen);
            p.setBrush(m.mine ? QColor(30, 110, 230) : QColor(226, 226, 230));
            p.drawRoundedRect(bubble, 14, 14);
            p.setPen(m.mine ? Qt::white : QColor(20, 20, 20));
            // Taking the padding off again gives a box of the measured size, so the lines break
            // where they did when measured.
            p.drawText(bubble.adjusted(14, 10, -14, -10), Qt::TextWordWrap, m.text);
            // The message is kept as one line, without the breaks that wrapping puts into the
            // picture.
            texts.append(m.text);
            y = bubble.bottom() + 18;
        }
        list.append({"chat-bubbles-15",
                     image,
                     {messages[1].text},
                     {texts.join('\n')},
                     {{"I", "a capital I alone in a sans font is one upright stroke, as l and | are"}}});
    }
    {
        // Two windows, the front one covering the back one's lower right.
        const QSize size(1600, 900);
        QImage image = blank(size, kLight.desktop);
        QPainter p(&image);
        const QFont body = font("DejaVu Sans", 16);
        // The front window covers this one from x = 560 and y = 190 on, so the first lines stay
        // whole and lower ones lose their last words.
        const TextWindow back{{80, 60, 900, 420},
                              "Trip planning",
                              {"Train to the coast leaves at seven from platform four on Saturday.",
                               "Pack warm clothes because the evenings by the sea are cold in May.",
                               "The hotel serves breakfast from eight until half past ten each day.",
                               "We rent bicycles on Sunday and ride along the beach to the lighthouse.",
                               "Lunch at the fish market is cheap and the view over the harbour is good.",
                               "Return tickets are booked for Monday afternoon at a quarter past four.",
                               "Remember to bring the camera, the charger and the guide book."},
                              body};
        const TextWindow front{{560, 190, 820, 300},
                               "Shopping list",
                               {"Bread, butter and two litres of milk", "Apples, pears and a bag of oranges",
                                "Soap and a new toothbrush for the trip"},
                               body};
        // The back window has to be painted first; the other way round, the words left out of its
        // text would be the visible ones.
        drawTextWindow(p, back);
        drawTextWindow(p, front);
        // Only the back window is checked against a cover. The named line comes from the front
        // window, where nothing can be hidden.
        list.append({"overlapping-windows-16",
                     image,
                     {front.lines.first()},
                     {visibleText(back, front.frame), visibleText(front, {})}});
    }
    return list;
}

} // namespace pevrix::test
