/*
 * Tests the overlay's small widgets in two ways: geometry and timing helpers are called directly
 * with worked numbers, and widgets are rendered to images that are probed at chosen points. Probes
 * on a painted background expect a palette colour passed through over(), and those outside a shape
 * expect the bare backdrop. Clicks are simulated with QTest and counted by closures or signal
 * handlers, which shows both what reacts and what stays silent.
 */
#include "RenderHarness.h"
#include "TempHome.h"
#include "viewkit/AppMark.h"
#include "viewkit/BubbleShape.h"
#include "viewkit/Chip.h"
#include "viewkit/ContinuousCorners.h"
#include "viewkit/FooterButton.h"
#include "viewkit/IconSlot.h"
#include "viewkit/KeyCap.h"
#include "viewkit/Palette.h"
#include "viewkit/PillButton.h"
#include "viewkit/RightClickCatcher.h"
#include "viewkit/SectionLabel.h"
#include "viewkit/ThinkingDots.h"
#include "viewkit/VisualEffect.h"
#include "viewkit/WindowDragArea.h"

#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

namespace pevrix {
namespace {

using test::over;
using test::pixelNear;

TEST(ContinuousCorners, Shape) {
    const QRectF box(0, 0, 100, 40);
    const QPainterPath path = continuousRoundedRect(box, 10);
    // Exact equality means the curves touch all four edges and never bulge past them.
    EXPECT_EQ(path.boundingRect(), box);
    // With a plain arc of radius 10 around (10, 10), this point lies 12.7 away and so outside,
    // while (4, 4) below lies 8.5 away and inside.
    EXPECT_FALSE(path.contains(QPointF(1, 1)));   // the corner is cut
    EXPECT_TRUE(path.contains(QPointF(50, 0.5))); // straight top edge
    EXPECT_TRUE(path.contains(QPointF(0.5, 20))); // straight left edge
    EXPECT_TRUE(path.contains(QPointF(4, 4)));    // inside the curve
    // Radius at or beyond half the shorter side: a capsule.
    const QPainterPath pill = continuousRoundedRect(box, 30);
    EXPECT_TRUE(pill.contains(QPointF(20, 20)));
    // The radius is held to 20, half the height. From the centre (20, 20) of the left end this
    // point is 24 away, beyond the curve.
    EXPECT_FALSE(pill.contains(QPointF(3, 3)));
    // A null rectangle gives an empty path, not a degenerate outline.
    EXPECT_TRUE(continuousRoundedRect(QRectF(), 5).isEmpty());
}

TEST(BubbleShape, Radii) {
    struct Case {
        qreal height, radius, tail, corner, tailOut;
    };
    // The corner is limited first, to half the height, and the tail then to that corner. At height
    // 8 the corner becomes 4, and the tail drops from 5.4 to 4.
    for (auto c : {Case{40, 15.3, 5.4, 15.3, 5.4}, // the chat's bubble
                   Case{20, 15.3, 5.4, 10, 5.4},   // short: half the height
                   Case{8, 15.3, 5.4, 4, 4},       // the tail never exceeds the corners
                   Case{40, 15.3, 0, 15.3, 0}}) {  // no tail: square corner
        const auto radii = BubbleShape{c.radius, c.tail}.radii(QRectF(0, 0, 300, c.height));
        EXPECT_DOUBLE_EQ(radii.corner, c.corner) << c.height;
        EXPECT_DOUBLE_EQ(radii.tail, c.tailOut) << c.height;
    }
    // The width limits neither radius.
    EXPECT_DOUBLE_EQ((BubbleShape{15.3, 5.4}.radii(QRectF(0, 0, 10, 40)).corner), 15.3);
}

TEST(BubbleShape, Outline) {
    const QRectF box(0, 0, 200, 40);
    const QPainterPath path = BubbleShape{15.3, 0}.path(box);
    EXPECT_EQ(path.boundingRect(), box);
    EXPECT_FALSE(path.contains(QPointF(2, 2)));   // rounded top-left
    EXPECT_FALSE(path.contains(QPointF(198, 2))); // rounded top-right
    EXPECT_FALSE(path.contains(QPointF(2, 38)));  // rounded bottom-left
    // The tail is the bottom-right corner; with a tail of 0 it is not rounded, so a point one unit
    // from both edges is still inside.
    EXPECT_TRUE(path.contains(QPointF(199, 39))); // square tail corner
}

TEST(KeyCap, CapSize) {
    struct Case {
        qreal size, content, width, height;
    };
    // The numbers follow height = 1.4 x size and width = the larger of that height and content +
    // 0.6 x size. At size 18, content 10 gives 20.8, so the cap stays 25.2 square, while content
    // 30 gives 40.8.
    for (auto c : {Case{18, 10, 25.2, 25.2}, // one glyph: a square cap
                   Case{18, 30, 40.8, 25.2}, // a word grows sideways, keeps its height
                   Case{19.8, 0, 27.72, 27.72}}) {
        const QSizeF cap = KeyCap::capSize(c.size, c.content);
        EXPECT_NEAR(cap.width(), c.width, 1e-9) << c.content;
        EXPECT_NEAR(cap.height(), c.height, 1e-9) << c.content;
    }
}

TEST(ThinkingDots, Phase) {
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    struct Case {
        qint64 ms;
        int phase;
    };
    // Each phase lasts 350 ms and three make a cycle of 1050 ms. One millisecond before the
    // reference belongs to the last phase, so times before it must round down; truncating towards
    // zero would give phase 0.
    for (auto c : {Case{0, 0}, {349, 0}, {350, 1}, {700, 2}, {1049, 2}, {1050, 0}, {-1, 2}})
        EXPECT_EQ(ThinkingDots::phase(reference.addMSecs(c.ms)), c.phase) << c.ms;
}

TEST(OverlayWidgets, SectionLabelAndChip) {
    SectionLabel label("Transcript");
    const QImage labelPicture = test::renderWidget(&label, "section-label");
    const QRect ink = test::inkBounds(labelPicture);
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_GT(labelPicture.width(), 80); // upper-cased and widely tracked

    Chip chip("calendar", "Today, 3:05 PM");
    const QImage picture = test::renderWidget(&chip, "chip");
    EXPECT_EQ(picture.height(), 29);
    // Two pixels below the top edge the probe passes above the text and meets bare background.
    EXPECT_TRUE(pixelNear(picture, {picture.width() / 2, 2}, over(Palette::pill())));
    EXPECT_TRUE(pixelNear(picture, {0, 0}, test::backdrop()));                       // capsule ends are round
    EXPECT_TRUE(test::hasInk(picture, QRect(11, 8, 13, 13), over(Palette::pill()))); // the symbol
}

TEST(OverlayWidgets, IconSlot) {
    test::TempHome home;
    int clicks = 0;
    IconSlot slot("photo", "Ask about your screen", true, 1, [&] { ++clicks; });
    const QImage picture = test::renderWidget(&slot, "icon-slot");
    EXPECT_EQ(picture.size(), QSize(36, 36));
    const QRect ink = test::inkBounds(picture);
    // QRect centres are whole pixels, so the tolerance has to absorb rounding as well as the
    // glyph's own shape.
    EXPECT_NEAR(ink.center().x(), 18, 1.5);
    EXPECT_NEAR(ink.center().y(), 18, 1.5);
    EXPECT_LE(ink.width(), 16);
    // The limit of 200 separates the two looks: the bright slot still has ink at it, and the
    // dimmed slot below has none.
    EXPECT_EQ(test::inkBounds(picture, test::backdrop(), 200).isEmpty(), false); // bright: white ink
    EXPECT_EQ(slot.accessibleDescription(), "Ask about your screen");
    // The ink is at most 16 wide around the centre of a 36 pixel frame, so this point is well
    // clear of the symbol.
    QTest::mouseClick(&slot, Qt::LeftButton, {}, QPoint(2, 2)); // the whole frame is clickable
    EXPECT_EQ(clicks, 1);

    IconSlot small("waveform", "Start a session", false, 0.8, {});
    // The scale shrinks the symbol but not the slot: 0.8 gives 12.24, which means 15.3 at full
    // scale, and the frame checked next is still 36 x 36.
    EXPECT_DOUBLE_EQ(IconSlot::symbolSize(0.8), 12.24);
    const QImage smallPicture = test::renderWidget(&small, "icon-slot-small");
    EXPECT_EQ(smallPicture.size(), QSize(36, 36));
    EXPECT_LE(test::inkBounds(smallPicture).width(), 13);
    EXPECT_TRUE(test::inkBounds(smallPicture, test::backdrop(), 200).isEmpty()); // dimmed, not white
}

TEST(OverlayWidgets, KeyCaps) {
    KeyCap glyph(18, KeyCap::Content::text("R"));
    const QImage square = test::renderWidget(&glyph, "key-cap");
    // The cap of 1.4 x 18 = 25.2 takes up 26 whole pixels; likewise 27.72 becomes 28 for the
    // symbol cap below.
    EXPECT_EQ(square.size(), QSize(26, 26));
    EXPECT_TRUE(pixelNear(square, {13, 2}, over(Palette::keycap())));
    EXPECT_TRUE(pixelNear(square, {0, 0}, test::backdrop(), 12)); // rounded corner
    EXPECT_TRUE(test::hasInk(square, QRect(8, 8, 10, 10), over(Palette::keycap())));

    KeyCap word(18, KeyCap::Content::text("Space"));
    const QImage wide = test::renderWidget(&word, "key-cap-word");
    EXPECT_GT(wide.width(), 26);
    EXPECT_EQ(wide.height(), 26);

    KeyCap symbol(19.8, KeyCap::Content::symbol("arrow.turn.down.left"));
    const QImage sym = test::renderWidget(&symbol, "key-cap-symbol");
    EXPECT_EQ(sym.size(), QSize(28, 28));
    EXPECT_TRUE(test::hasInk(sym, QRect(9, 9, 10, 10), over(Palette::keycap())));

    // The send button's stop square: a drawing as content.
    KeyCap stop(20.7, {KeyCap::Content::Drawing, {}, QSizeF(8.1, 8.1), [](QPainter &p, const QRectF &box) {
                           p.fillPath(continuousRoundedRect(box, 1.5), Qt::white);
                       }});
    const QImage stopPicture = test::renderWidget(&stop, "key-cap-stop");
    // A cap of size 20.7 is about 29 pixels square, so the 8.1 wide drawing in its middle covers
    // roughly 10.4 to 18.5. This probe lands in it, and the one at y = 5 lands on the cap above
    // it.
    EXPECT_TRUE(pixelNear(stopPicture, {14, 14}, Qt::white, 10));
    EXPECT_TRUE(pixelNear(stopPicture, {14, 5}, over(Palette::keycap())));
}

TEST(OverlayWidgets, PillAndFooterButtons) {
    int clicks = 0;
    PillButton pill("Copy Transcript", "doc.on.doc", false, [&] { ++clicks; });
    const QImage picture = test::renderWidget(&pill, "pill-button");
    EXPECT_EQ(picture.height(), 29);
    EXPECT_TRUE(pixelNear(picture, {picture.width() / 2, 2}, over(Palette::pill())));
    // Symbol after the title: the right end holds the symbol, the left end the text.
    EXPECT_TRUE(test::hasInk(picture, QRect(picture.width() - 9 - 11, 9, 11, 11), over(Palette::pill())));
    QTest::mouseClick(&pill, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    // The third argument chooses the symbol's side: false put it after the pill's title, and true
    // puts it before this one.
    FooterButton footer("Back", "arrow.left", true, {});
    const QImage footerPicture = test::renderWidget(&footer, "footer-button");
    EXPECT_EQ(footerPicture.height(), 31);
    EXPECT_TRUE(pixelNear(footerPicture, {2, 2}, test::backdrop())); // no background
    const QRect ink = test::inkBounds(footerPicture);
    EXPECT_NEAR(ink.left(), 9, 2); // symbol first, after the padding
}

TEST(OverlayWidgets, BubbleAndDots) {
    test::PaintedWidget bubble([](QPainter &p, const QRectF &box) {
        p.fillPath(BubbleShape{15.3, 5.4}.path(box), Palette::bubble());
    });
    // At a height of 44 both radii apply in full, since half the height exceeds 15.3.
    const QImage picture = test::renderWidget(&bubble, "bubble", QSize(200, 44));
    EXPECT_TRUE(pixelNear(picture, {100, 22}, over(Palette::bubble())));
    EXPECT_TRUE(pixelNear(picture, {1, 1}, test::backdrop()));
    EXPECT_TRUE(pixelNear(picture, {198, 1}, test::backdrop()));
    // The pixel's middle is about 4.1 from the centre of a 5.4 corner, so it is filled. With a
    // 15.3 corner it would be 18.1 from the centre and show the backdrop.
    EXPECT_TRUE(pixelNear(picture, {197, 41}, over(Palette::bubble()), 12)); // the sharper tail corner

    ThinkingDots dots;
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The replaced clock makes the picture repeatable. 400 ms falls between 350 and 700, so the
    // middle dot is the bright one.
    dots.clock = [reference] { return reference.addMSecs(400); }; // phase 1
    const QImage dotsPicture = test::renderWidget(&dots, "thinking-dots");
    EXPECT_EQ(dotsPicture.size(), QSize(23, 14));
    EXPECT_TRUE(pixelNear(dotsPicture, {2, 7}, over(Palette::white(0.3)), 10));
    EXPECT_TRUE(pixelNear(dotsPicture, {11, 7}, over(Palette::white(0.9)), 10));
    EXPECT_TRUE(pixelNear(dotsPicture, {20, 7}, over(Palette::white(0.3)), 10));
}

TEST(OverlayWidgets, AppMark) {
    AppMark mark;
    const QImage square = test::renderWidget(&mark, "app-mark", QSize(44, 44));
    EXPECT_TRUE(pixelNear(square, {17, 14}, Qt::white, 30));    // top of the ring's stroke
    // Same column as the probe above, 12 pixels lower: the pair shows that the ring is hollow, not
    // a filled disc.
    EXPECT_TRUE(pixelNear(square, {17, 26}, test::backdrop())); // the ring's hole
    EXPECT_TRUE(pixelNear(square, {35, 9}, Qt::white, 30));     // the sparkle's centre
    EXPECT_TRUE(pixelNear(square, {30, 30}, Qt::white, 30));    // the bar

    // Not centred in a wider or taller frame: the glyph keeps to the left or the top.
    AppMark wide;
    const QImage widePicture = test::renderWidget(&wide, "app-mark-wide", QSize(88, 44));
    // Centred in a width of 88, a 44 pixel glyph would reach to about 66, so this limit fails if
    // the mark is ever centred.
    EXPECT_LE(test::inkBounds(widePicture).right(), 44);
    AppMark tall;
    const QImage tallPicture = test::renderWidget(&tall, "app-mark-tall", QSize(44, 88));
    EXPECT_LE(test::inkBounds(tallPicture).bottom(), 44);
}

TEST(OverlayWidgets, VisualEffectBase) {
    VisualEffect effect;
    const QImage picture = test::renderWidget(&effect, "visual-effect", QSize(40, 20));
    // No compositing manager offscreen: an opaque fill.
    EXPECT_TRUE(pixelNear(picture, {20, 10}, VisualEffect::base(false)));
    EXPECT_EQ(VisualEffect::base(false).alpha(), 255);
    EXPECT_LT(VisualEffect::base(true).alpha(), 255);
}

TEST(WindowDragArea, BareAreaDragsButtonsStillClick) {
    // Qt hands a mouse press that a widget ignores to its parent, so this counter tells whether
    // the drag area kept the press or let it through.
    struct Host : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent *) override { ++presses; }
    } host;
    host.resize(200, 40);
    // Created before the button, because later siblings are stacked on top; the other way round
    // the drag area would cover the button.
    auto *drag = new WindowDragArea(&host);
    drag->setGeometry(host.rect());
    auto *button = new QPushButton("Go", &host);
    button->setGeometry(150, 5, 40, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Shown after its children are added, since a child added to a visible parent stays hidden
    // until shown itself.
    host.show();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(host.presses, 0); // the drag area takes the press for the window move
    QTest::mousePress(drag, Qt::RightButton, {}, QPoint(20, 20));
    EXPECT_EQ(host.presses, 1); // other buttons go on
}

TEST(RightClickCatcher, OnlySecondaryClicks) {
    QPushButton button("Logo");
    button.resize(40, 40);
    int pressed = 0, caught = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++pressed; });
    auto *catcher = new RightClickCatcher(&button, [&] { ++caught; });

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(caught, 0);
    QTest::mouseClick(&button, Qt::RightButton);
    // A left click with Control counts as a secondary click. Without the catcher it would press
    // the button, so the unchanged count shows that the event stopped before reaching it.
    QTest::mouseClick(&button, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(caught, 2);
    EXPECT_EQ(pressed, 1);                   // the catcher's clicks never press the button
    // The action is looked up at the time of the click, so it can be replaced later: 2 + 10 = 12,
    // where the first closure would have given 3.
    catcher->action = [&] { caught += 10; }; // the newest closure runs
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_EQ(caught, 12);
}

} // namespace
} // namespace pevrix
