// Pictures of the settings window's pages at its default and minimum sizes, checked by geometry
// and sampled pixels; kept under the test output folder.
#include "../platform/IcsFixture.h"
#include "RenderHarness.h"
#include "SettingsFixture.h"
#include "settings_window/CalendarPage.h"
#include "settings_window/GeneralPage.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsRootView.h"
#include "settings_window/SettingsStyle.h"
#include "settings_window/SoftButton.h"
#include "settings_window/StatusLabel.h"
#include "viewkit/Snapshot.h"

#include <QScrollArea>

namespace pevrix {
namespace {

using test::SettingsTest;

class SettingsPictures : public SettingsTest {
protected:
    QImage shoot(SettingsPage page, QSize size, const QString &name) {
        SettingsModel &s = model();
        s.setPage(page);
        SettingsRootView view(s, *account);
        const QImage image = Snapshot::render(&view, size);
        test::keep(image, name);
        // The page sits in the scroll area right of the sidebar, under the navigation bar.
        const QRect area(view.scrollArea()->mapTo(&view, QPoint()), view.scrollArea()->size());
        EXPECT_EQ(area.left(), 8 + 236 + 8) << name.toStdString();
        EXPECT_EQ(area.right(), size.width() - 1) << name.toStdString();
        EXPECT_GT(view.pageView()->width(), size.width() - 252 - 41) << name.toStdString();
        return image;
    }
    void checkFrame(const QImage &image, const QString &name) {
        ASSERT_EQ(image.size().isEmpty(), false);
        const std::string n = name.toStdString();
        // Window background at the very corner and at the right edge; the sidebar panel inside its margin.
        EXPECT_TRUE(test::pixelNear(image, {2, 2}, SettingsStyle::window())) << n;
        EXPECT_TRUE(test::pixelNear(image, {image.width() - 3, image.height() - 3}, SettingsStyle::window()))
            << n;
        EXPECT_TRUE(test::pixelNear(image, {120, 20}, SettingsStyle::sidebar())) << n;
        EXPECT_TRUE(test::pixelNear(image, {120, image.height() - 80}, SettingsStyle::sidebar())) << n;
        // Between the sidebar's right edge (8 + 236) and the content: window colour.
        EXPECT_TRUE(test::pixelNear(image, {247, image.height() / 2}, SettingsStyle::window())) << n;
    }
};

TEST_F(SettingsPictures, PagesAtBothSizes) {
    for (QSize size : {QSize(960, 700), QSize(860, 640)}) {
        const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
        for (auto [page, name] : {std::pair{SettingsPage::General, "general"},
                                  {SettingsPage::Calendar, "calendar"},
                                  {SettingsPage::About, "about"}}) {
            const QImage image = shoot(page, size, QString("settings-%1-%2").arg(name, tag));
            checkFrame(image, name);
            // The page's first card (the header card, or the first release) below the bar: card colour.
            EXPECT_TRUE(test::pixelNear(image, {252 + 20 + 10, 150}, SettingsStyle::card()))
                << name << " " << tag.toStdString();
        }
    }
}

TEST_F(SettingsPictures, CalendarConnectedListsTheMeetings) {
    const QDateTime now = test::nowInSeconds();
    home.writeFile(
        "data/Pevrix/calendars/work.ics",
        test::icsCalendar({test::icsEvent(
            "m1", now.addSecs(3600), now.addSecs(5400), "Design review",
            {"ATTENDEE;CN=Ann Lee:mailto:ann@example.com", "ATTENDEE;CN=Bo Chen:mailto:bo@example.com"})}));
    calendar.refresh();
    ASSERT_TRUE(test::waitFor([&] { return calendar.isConnected() && !calendar.upcoming().isEmpty(); }));
    SettingsModel &s = model();
    s.setPage(SettingsPage::Calendar);
    SettingsRootView view(s, *account);
    const QImage image = Snapshot::render(&view, QSize(960, 700));
    test::keep(image, "settings-calendar-connected");
    checkFrame(image, "calendar connected");
    auto *page = qobject_cast<CalendarPage *>(view.pageView());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->connectButton()->isHidden());
    EXPECT_FALSE(page->connectedLabel()->isHidden());
    const auto rows = page->upcomingRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->title(), "Design review");
    EXPECT_EQ(rows[0]->subtitle(), CalendarPage::meetingSubtitle(calendar.upcoming().first(), now));
    EXPECT_TRUE(rows[0]->subtitle()->endsWith(QString::fromUtf8(" · 2 attendees")));
    // The Upcoming card is drawn below the first card.
    const QRect card(rows[0]->mapTo(&view, QPoint()), rows[0]->size());
    EXPECT_TRUE(test::pixelNear(image, {card.left() + 8, card.center().y()}, SettingsStyle::card()));
}

// The whole General page, its full height, for people to look at.
TEST_F(SettingsPictures, WholeGeneralPage) {
    SettingsModel &s = model();
    GeneralPage page(s);
    const QImage image =
        Snapshot::onBackdrop(Snapshot::render(&page, QSize(668, 0)), SettingsStyle::window());
    test::keep(image, "settings-general-whole");
    EXPECT_GT(image.height(), 1500);
    // It fits the narrowest window: 860 less the sidebar column (252) and the page's margins (40).
    EXPECT_LE(page.minimumSizeHint().width(), 860 - 252 - 40);
    // The last card's rows and the account row below it all draw.
    EXPECT_TRUE(
        test::hasInk(image, QRect(0, image.height() - 40, image.width(), 40), SettingsStyle::window()));
}

TEST_F(SettingsPictures, CalendarWithoutMeetingsSaysSo) {
    home.writeFile("data/Pevrix/calendars/empty.ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    calendar.refresh();
    ASSERT_TRUE(test::waitFor([&] { return calendar.isConnected(); }));
    SettingsModel &s = model();
    CalendarPage page(s);
    ASSERT_TRUE(test::waitFor([&] { return page.upcomingRows().size() == 1; }));
    EXPECT_EQ(page.upcomingRows()[0]->title(), "No meetings in the next two days");
    EXPECT_EQ(page.upcomingRows()[0]->subtitle(), std::nullopt);
}

} // namespace
} // namespace pevrix
