/*
 * Renders a HistoryList with nine kinds of row and checks that nothing is smeared across pixels.
 * The row boxes come first, since a box on a fraction would blur whatever is drawn in it. Then the
 * picture is read at those same boxes, to see that the selected fill and the divider really begin
 * and end sharply.
 */
#include "overlay/HistoryList.h"
#include "RenderHarness.h"
#include "viewkit/Palette.h"

#include <cmath>

namespace pevrix {
namespace {

using test::over;
using test::pixelNear;

TEST(HistoryList, RowsAndTheDividerLieOnWholePixels) {
    using Row = HistoryListRows::Row;
    using Kind = Row::Kind;
    const auto row = [](Kind kind, const QString &title, bool selected = false) {
        Row r;
        r.kind = kind;
        r.title = title;
        r.icon = QStringLiteral("doc");
        r.selected = selected;
        return r;
    };
    HistoryList list;
    list.setRows({row(Kind::Ask, "Ask AI about your meetings: \u201Cx\u201D", true),
                  row(Kind::UpcomingHeader, "Upcoming"), row(Kind::Meeting, "Design review"),
                  row(Kind::Connect, HistoryListRows::kConnectTitle),
                  row(Kind::NoMeetings, HistoryListRows::kNoMeetings), row(Kind::Divider, {}),
                  row(Kind::DayHeader, "WED, MAR 05, 2025"), row(Kind::Session, "Retro", true),
                  row(Kind::Empty, HistoryListRows::kEmpty)});
    // Rendering comes before rowRect is asked, so the boxes belong to the width that was painted.
    // Half of 621 is 310.5, so centring alone doesn't give whole pixels.
    const QImage image = test::renderWidget(&list, "history-list-whole-pixels", QSize(621, 0));
    for (qsizetype i = 0; i < list.rows().size(); ++i) {
        const QRectF box = list.rowRect(i);
        EXPECT_EQ(box.top(), std::round(box.top())) << i;
        EXPECT_EQ(box.height(), std::round(box.height())) << i;
        EXPECT_EQ(box.left(), std::round(box.left())) << i;
    }
    // The selected row's fill: the row above its top edge and the one below its foot are bare.
    const QRect selected = list.rowRect(7).toRect();
    const QColor fill = over(Palette::rowSelected());
    EXPECT_TRUE(pixelNear(image, {selected.center().x(), selected.top()}, fill, 2));
    // QRect's bottom is the last line inside the box, so the bare lines are top - 1 and bottom +
    // 1.
    EXPECT_TRUE(pixelNear(image, {selected.center().x(), selected.top() - 1}, test::backdrop(), 2));
    EXPECT_TRUE(pixelNear(image, {selected.center().x(), selected.bottom()}, fill, 2));
    EXPECT_TRUE(pixelNear(image, {selected.center().x(), selected.bottom() + 1}, test::backdrop(), 2));
    // The divider is one crisp row in its band.
    const QRect band = list.rowRect(5).toRect();
    // Every pixel line in the band is the divider's colour, bare or a smear. A divider drawn on a
    // half pixel would give two fainter lines: none counted as a line and two as smears.
    int lines = 0, smears = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        if (pixelNear(image, {band.center().x(), y}, over(Palette::white(0.06)), 1))
            ++lines;
        else if (!pixelNear(image, {band.center().x(), y}, test::backdrop(), 1))
            ++smears;
    }
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(smears, 0);
}

} // namespace
} // namespace pevrix
