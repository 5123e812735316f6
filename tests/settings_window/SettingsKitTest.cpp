/*
 * Renders the settings window's small widgets to images and checks their sizes, the places of
 * their children and the colour of chosen pixels. A test builds a widget, passes it through
 * white() where its text colour would come from the window, and hands it to renderWidget(), which
 * lays it out and returns the picture. Child geometry is therefore read after rendering.
 * Translucent colours are first blended with what lies beneath them through over(), so they can be
 * compared with finished pixels. Points are picked to lie clear of text and rounded corners unless
 * these are what is tested.
 */
#include "RenderHarness.h"
#include "settings_window/Caps.h"
#include "settings_window/Card.h"
#include "settings_window/GroupTitle.h"
#include "settings_window/HeroCard.h"
#include "settings_window/PageIcon.h"
#include "settings_window/RowDivider.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsStyle.h"
#include "settings_window/SoftButton.h"
#include "viewkit/Palette.h"

#include <QLabel>
#include <QTest>

namespace pevrix {
namespace {

using test::over;
using test::pixelNear;

// Settings views inherit white text from their window.
template <typename W> W *white(W *widget) {
    // The widget's own palette is copied and one role changed, so its other colours stay.
    // Returning the same pointer with its type lets the call wrap a `new` expression.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
    return widget;
}

TEST(SettingsStyle, Colours) {
    EXPECT_EQ(SettingsStyle::window(), QColor::fromRgbF(0.165f, 0.165f, 0.165f));
    EXPECT_EQ(SettingsStyle::card(), SettingsStyle::sidebar());
    EXPECT_EQ(SettingsStyle::secondary(), QColor::fromRgbF(1, 1, 1, 0.55f));
    const QLinearGradient blue = Palette::blueGradient(QRectF(0, 0, 100, 30));
    // For a rectangle 100 wide and 30 high the gradient runs from x 0 to x 100 while y stays 0, so
    // the colour does not change from top to bottom.
    EXPECT_EQ(blue.start(), QPointF(0, 0));
    EXPECT_EQ(blue.finalStop(), QPointF(100, 0)); // leading to trailing edge
}

TEST(PageIcon, Sizes) {
    struct Case {
        qreal size, symbol, corner;
    };
    // Both measures grow with the tile: the symbol is 0.55 and the corner 0.26 of its size. For 26
    // that gives 14.3 and 6.76, for 64 it gives 35.2 and 16.64.
    for (auto c : {Case{26, 14.3, 6.76}, {64, 35.2, 16.64}}) {
        EXPECT_NEAR(PageIcon::symbolSize(c.size), c.symbol, 1e-9);
        EXPECT_NEAR(PageIcon::cornerRadius(c.size), c.corner, 1e-9);
    }
    PageIcon icon("calendar", Palette::srgb(0.93, 0.33, 0.33), 64);
    const QImage picture = test::renderWidget(&icon, "page-icon");
    EXPECT_EQ(picture.size(), QSize(64, 64));
    EXPECT_TRUE(pixelNear(picture, {0, 0}, test::backdrop(), 12)); // rounded corner
    // A symbol of 35.2 centred in 64 starts at about x 14, so x 4 shows the bare tile. The given
    // colour is about 237 red and 84 green; the bounds of 200 and 110 leave room for the shading.
    const QColor middle = picture.pixelColor(4, 32);               // the page's colour, shaded
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 110);
    // The exact centre may fall in a gap of the symbol, so ink anywhere in the middle 24 × 24
    // square is accepted as well.
    EXPECT_TRUE(pixelNear(picture, {32, 32}, Qt::white, 200) ||
                test::hasInk(picture, QRect(20, 20, 24, 24), middle, 80));
}

TEST(Caps, CapSizes) {
    struct Case {
        const char *label;
        qreal labelWidth, width;
    };
    // A longer label gets 12 added to its width, and no cap is narrower than 26. "Space" gives 40
    // + 12 = 52 and "Tab" 24 + 12 = 36, while "Fn" would come to 25 and is raised to 26. Single
    // characters stay at 26 here.
    for (auto c : {Case{"K", 9, 26}, {"⌘", 12, 26}, {"Space", 40, 52}, {"Fn", 13, 26}, {"Tab", 24, 36}})
        EXPECT_DOUBLE_EQ(Caps::capSize(QString::fromUtf8(c.label), c.labelWidth).width(), c.width) << c.label;
    // A single user-perceived character made of several code points gets no padding.
    EXPECT_DOUBLE_EQ(Caps::capSize(QString::fromUtf8("e\u0301"), 20).width(), 26);
}

TEST(Caps, Rows) {
    Caps five({"⌃", "⌥", "⇧", "⌘", "K"});
    const QImage picture = test::renderWidget(white(&five), "caps");
    // Five caps of 26 and four gaps of 4 make 146, with nothing added at either end.
    EXPECT_EQ(picture.size(), QSize(5 * 26 + 4 * 4, 26));
    const QList<QRectF> rects = five.capRects();
    ASSERT_EQ(rects.size(), 5);
    for (const QRectF &r : rects)
        EXPECT_EQ(r.size(), QSizeF(26, 26));
    EXPECT_TRUE(pixelNear(picture, {28, 13}, test::backdrop()));          // the 4 gap
    // Two pixels from the top the point is inside the cap but above its glyph, so the plain fill
    // shows.
    EXPECT_TRUE(pixelNear(picture, {13, 2}, over(Palette::white(0.07)))); // a cap's fill

    Caps word({"⌘", "Space"});
    test::renderWidget(white(&word), "caps-word");
    EXPECT_EQ(word.capRects()[0].width(), 26);
    // The label is measured in the real font here, so the test asks for a wider cap without fixing
    // a number.
    EXPECT_GT(word.capRects()[1].width(), 26);

    Caps twice({"⇧", "⇧"});
    EXPECT_EQ(twice.capRects()[0].size(), twice.capRects()[1].size());
    // No labels means no size at all, not the minimum cap of 26.
    EXPECT_EQ(Caps({}).sizeHint(), QSize(0, 0));
}

TEST(SoftButton, SizesAndClick) {
    int clicks = 0;
    SoftButton plain("Test", false, [&] { ++clicks; });
    SoftButton prominent("Test", true, {});
    // Prominence changes the colours and not the size, so either kind takes the same room in a
    // row.
    EXPECT_EQ(plain.sizeHint(), prominent.sizeHint());
    EXPECT_EQ(plain.sizeHint().height(), 30);
    SoftButton longer("Check for updates now", false, {});
    EXPECT_GT(longer.sizeHint().width(), plain.sizeHint().width()); // widens, never truncates

    const QImage picture = test::renderWidget(white(&plain), "soft-button");
    // Halfway down the 30 pixels the rounded corners are out of the way, and x 4 is still left of
    // the text.
    EXPECT_TRUE(pixelNear(picture, {4, 15}, over(Palette::white(0.08))));
    const QImage blue = test::renderWidget(white(&prominent), "soft-button-prominent");
    // The gradient is sampled one pixel in from either edge, where it has already moved slightly
    // from its end colour; the tolerance of 10 covers that.
    EXPECT_TRUE(pixelNear(blue, {1, 15}, Palette::srgb(0.33, 0.52, 0.95), 10));
    EXPECT_TRUE(pixelNear(blue, {blue.width() - 2, 15}, Palette::srgb(0.55, 0.75, 0.98), 10));
    QTest::mouseClick(&plain, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(SettingRow, Layout) {
    // The pointer is kept so that the button's place can be read once the row has been laid out.
    auto *trailing = white(new SoftButton("Test", false, {}));
    SettingRow row("mic", "Microphone", std::nullopt, false, trailing);
    const QImage picture = test::renderWidget(&row, "setting-row", QSize(420, 0));
    // The 34 pixel icon tile sets the height: with 13 above and below, the row is 60 high and its
    // middle is at 30.
    EXPECT_EQ(picture.height(), 13 + 34 + 13);
    // Icon tile at 16, 34 × 34, white at 0.05.
    EXPECT_TRUE(pixelNear(picture, {18, 30}, over(Palette::white(0.05))));
    // The tile begins at 16, so x 14 still lies in the row's left padding.
    EXPECT_TRUE(pixelNear(picture, {14, 30}, test::backdrop()));
    // The trailing view sits at the right padding, centred vertically.
    EXPECT_EQ(trailing->geometry().right(), 420 - 16 - 1);
    EXPECT_NEAR(trailing->geometry().center().y(), 30, 1);

    // A long subtitle wraps and grows the row; the trailing view stays centred.
    auto *trailing2 = white(new SoftButton("Test", false, {}));
    SettingRow tall("mic", "Microphone",
                    QString("A long subtitle that has to wrap onto more than one line in a "
                            "narrow row, and then some more words."),
                    false, trailing2);
    const QImage tallPicture = test::renderWidget(&tall, "setting-row-tall", QSize(360, 0));
    // 60 is the height of the one-line row above, so anything more shows that the subtitle was
    // given extra lines.
    EXPECT_GT(tallPicture.height(), 60);
    EXPECT_NEAR(trailing2->geometry().center().y(), tallPicture.height() / 2, 1);

    // Destructive: red icon and title; the subtitle keeps its grey.
    SettingRow danger("trash", "Delete account", QString("Removes everything"), true, nullptr);
    test::renderWidget(&danger, "setting-row-destructive", QSize(360, 0));
    const QList<QLabel *> labels = danger.findChildren<QLabel *>();
    // The count is asserted before indexing. It also shows that the icon is not a label: index 0
    // is the title and index 1 the subtitle.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), Palette::srgb(1, 0.55, 0.55));
    EXPECT_EQ(labels[1]->palette().color(QPalette::WindowText), SettingsStyle::secondary());
    EXPECT_EQ(SettingRow::iconColour(true).alphaF(), 0.8f);
    EXPECT_EQ(SettingRow::iconColour(false), SettingsStyle::secondary());
}

TEST(SettingsKit, CardDividerTitleAndHero) {
    Card card;
    card.add(new SettingRow("mic", "Microphone", std::nullopt, false, nullptr));
    auto *divider = new RowDivider;
    card.add(divider);
    card.add(new SettingRow("globe", "Language", std::nullopt, false, nullptr));
    const QImage picture = test::renderWidget(&card, "card", QSize(400, 0));
    // Two rows of 60 and a divider of 1 make 121, so the card adds neither padding nor spacing.
    EXPECT_EQ(picture.height(), 60 + 1 + 60);
    EXPECT_TRUE(pixelNear(picture, {200, 30}, SettingsStyle::card()));
    EXPECT_TRUE(pixelNear(picture, {1, 1}, test::backdrop(), 12)); // corner radius 18
    // The divider starts 64 in.
    EXPECT_EQ(divider->y(), 60);
    // Both points lie on the divider's own line, y 60. At x 40 the card shows through because the
    // line starts at 64; at x 100 the separator colour is blended over the card and not over the
    // backdrop.
    EXPECT_TRUE(pixelNear(picture, {40, 60}, SettingsStyle::card()));
    EXPECT_TRUE(pixelNear(picture, {100, 60}, over(SettingsStyle::separator(), SettingsStyle::card())));

    GroupTitle title("Audio");
    const QImage titlePicture = test::renderWidget(&title, "group-title");
    EXPECT_EQ(title.contentsMargins(), QMargins(0, 22, 0, 8));
    // The top 20 pixels lie within the top margin of 22, so no part of the title may reach them.
    EXPECT_FALSE(test::hasInk(titlePicture, QRect(0, 0, titlePicture.width(), 20)));

    HeroCard hero(
        "gearshape.fill", Palette::srgb(0.55, 0.55, 0.55), "General",
        "A subtitle long enough to wrap in a narrow card, so that each of its lines is centred on its own "
        "and none is wider than the limit.");
    const QImage heroPicture = test::renderWidget(&hero, "hero-card", QSize(700, 0));
    EXPECT_TRUE(pixelNear(heroPicture, {350, 10}, SettingsStyle::card()));
    // The subtitle is the last label found in the card, which is how it is told apart from the
    // title.
    const QLabel *subtitle = hero.findChildren<QLabel *>().last();
    EXPECT_LE(subtitle->width(), 520);
    // The card is 700 wide, so a centred subtitle has its middle at 350, even though its width is
    // held to 520.
    EXPECT_NEAR(subtitle->geometry().center().x(), 350, 2);
    // One line is about one font height and two are about twice that, so 1.5 separates a wrapped
    // text from an unwrapped one.
    EXPECT_GT(subtitle->height(), QFontMetrics(subtitle->font()).height() * 1.5); // wrapped
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge before
    // the padding.
    EXPECT_EQ(heroPicture.height(), subtitle->geometry().bottom() + 1 + 28);      // padded 28 below
    // The icon starts 28 from the top.
    EXPECT_FALSE(test::hasInk(heroPicture, QRect(300, 0, 100, 28), SettingsStyle::card()));
    // The first three rows below the padding must have ink; together with the check before it,
    // this pins the icon's top to within three pixels.
    EXPECT_TRUE(test::hasInk(heroPicture, QRect(300, 28, 100, 3), SettingsStyle::card()));
}

} // namespace
} // namespace pevrix
