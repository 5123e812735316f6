// The General, Calendar and About pages and the window frame, offscreen.
#include "SettingsFixture.h"
#include "settings_window/AboutPage.h"
#include "settings_window/AudioCard.h"
#include "settings_window/Avatar.h"
#include "settings_window/CalendarPage.h"
#include "settings_window/GeneralPage.h"
#include "settings_window/LevelMeter.h"
#include "settings_window/PermissionsCard.h"
#include "settings_window/Picker.h"
#include "settings_window/SettingRow.h"
#include "settings_window/SettingsRootView.h"
#include "settings_window/Slider.h"
#include "settings_window/SoftButton.h"
#include "settings_window/StatusLabel.h"
#include "settings_window/Switch.h"
#include "settings_window/TextField.h"
#include "settings_window/UpdateRow.h"
#include "viewkit/PlainButton.h"
#include "viewkit/SessionDates.h"

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace pevrix {
namespace {

using test::SettingsTest;
using P = SettingsPage;

// The stored region matters for just one of the areas: "window" and "screen" are given a region
// too and their text ignores it. An empty area reads the same as "screen", so a fresh profile has
// a sensible row.
TEST(GeneralPage, AreaSubtitleFollowsTheAreaAndTheStoredRegion) {
    // The fractions are deliberate: 640.7 by 360.2 must read 640×360, so the size is cut to whole
    // numbers. Rounding would give 641 and fail.
    const CaptureRegion region{1, QRectF(10, 20, 640.7, 360.2)};
    struct Case {
        const char *area;
        std::optional<CaptureRegion> region;
        const char *text;
    };
    for (const auto &c :
         {Case{"window", region, "Only the window you're working in, not the rest of the screen."},
          Case{"region", region, "Only the area you selected (640×360)."},
          Case{"region", std::nullopt, "Drag over the area to use."},
          Case{"screen", region, "The whole screen under your mouse."},
          Case{"", std::nullopt, "The whole screen under your mouse."}})
        EXPECT_EQ(GeneralPage::areaSubtitle(c.area, c.region), QString::fromUtf8(c.text)) << c.area;
}

// Both helpers work from plain values (stored uid, device list, fallback), so no sound server is
// needed. The cases are: default with devices, default with none, a device that is present, and a
// stored uid that is no longer in the list.
TEST(AudioCard, PickerAndSubtitleNameTheDevices) {
    const AudioInputDevice usb{3, "usb", "USB Mic"}, built{1, "builtin", "Built-in"};
    struct Case {
        const char *uid;
        QList<AudioInputDevice> devices;
        std::optional<AudioInputDevice> fallback;
        const char *subtitle;
        QStringList items;
    };
    // With the uid empty, the subtitle names the fallback device, or "None" without one, while the
    // first picker item says "System" in that case. A uid missing from the list adds one more item
    // at the end, after the real devices.
    for (const auto &c :
         {Case{"", {built, usb}, built, "Default - Built-in", {"Default (Built-in)", "Built-in", "USB Mic"}},
          Case{"", {}, std::nullopt, "Default - None", {"Default (System)"}},
          Case{"usb", {built, usb}, built, "USB Mic", {"Default (Built-in)", "Built-in", "USB Mic"}},
          Case{"gone",
               {built},
               built,
               "Unplugged - using default",
               {"Default (Built-in)", "Built-in", "Unplugged device"}}}) {
        EXPECT_EQ(AudioCard::currentName(c.uid, c.devices, c.fallback), c.subtitle) << c.uid;
        const auto items = AudioCard::pickerItems(c.uid, c.devices, c.fallback);
        QStringList texts;
        for (const auto &item : items)
            texts << item.first;
        EXPECT_EQ(texts, c.items) << c.uid;
        // The default entry carries an empty uid, the same value that stands for "no device
        // chosen" in the cases above, so picking it goes back to the default.
        EXPECT_EQ(items.first().second, "");
        EXPECT_EQ(items.last().second,
                  c.devices.isEmpty() && QString(c.uid).isEmpty() ? "" : items.last().second);
    }
    // The extra entry keeps the missing uid as its value. The picker can then show the stored
    // choice as selected, without replacing it while the device is away.
    EXPECT_EQ(AudioCard::pickerItems("gone", {}, std::nullopt).last(),
              (std::pair<QString, QString>{"Unplugged device", "gone"}));
}

// Checks the count of lit segments, the status text and each segment's colour against one another,
// so the three helpers can't drift apart on the same level.
TEST(LevelMeter, SegmentsLightAboveTheirShare) {
    const QColor off = QColor::fromRgbF(1, 1, 1, 0.08);
    struct Case {
        double level;
        int lit;
        const char *status;
    };
    // A partly reached segment counts here: 0.15 × 24 = 3.6 lights 4, where cutting the fraction
    // would light 3. The status has its own limit, and it is strict: 0.15 is still "Say
    // something…", while 0.1501 is "Hearing you", with 4 segments lit in both cases.
    for (const auto &c :
         {Case{0, 0, "Say something…"}, Case{0.15, 4, "Say something…"}, Case{0.1501, 4, "Hearing you"},
          Case{0.5, 12, "Hearing you"}, Case{1, 24, "Hearing you"}}) {
        EXPECT_EQ(LevelMeter::litSegments(c.level), c.lit) << c.level;
        EXPECT_EQ(LevelMeter::statusText(c.level), QString::fromUtf8(c.status)) << c.level;
        for (int i = 0; i < LevelMeter::segments; ++i) {
            const QColor colour = LevelMeter::segmentColour(i, c.level);
            // Segments from the lit count upwards are compared by alpha alone. Lit ones are green
            // for indexes 0 to 19 and orange from 20 on, so among these levels just 1 reaches the
            // orange part; 0.5 stops at index 11.
            if (i >= c.lit)
                EXPECT_EQ(colour.alphaF(), off.alphaF()) << c.level << " " << i;
            else
                EXPECT_EQ(colour, i < 20 ? QColor(52, 199, 89) : QColor(255, 149, 0)) << c.level << " " << i;
        }
    }
}

// The rows come in a fixed order: screen, microphone, calendar. The third case turns off the
// microphone alone, which shows that one missing permission leaves the text and buttons of the
// other rows as they were.
TEST(PermissionsCard, RowsFollowEachProbe) {
    struct Case {
        bool screen, mic, calendar;
    };
    for (const auto &c : {Case{true, true, true}, Case{false, false, false}, Case{true, false, true}}) {
        const auto rows = PermissionsCard::rows(c.screen, c.mic, c.calendar);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[0].allowed, c.screen);
        EXPECT_EQ(rows[0].subtitle,
                  c.screen ? "Answer questions about your screen and hear the other side of calls."
                           : "Screenshots and global shortcuts need an X11 session.");
        // The screen row has no button even when it is not allowed: its subtitle asks for another
        // kind of session, which a button here could not provide. The other two rows offer a step
        // when theirs is missing.
        EXPECT_EQ(rows[0].button, "");
        EXPECT_EQ(rows[1].subtitle,
                  c.mic ? "Transcribe what you say." : "No microphone found on the sound server.");
        EXPECT_EQ(rows[1].button, c.mic ? "" : "Check again");
        EXPECT_EQ(rows[2].subtitle, c.calendar ? "Show upcoming meetings and name sessions."
                                               : "Add .ics files to the calendars folder.");
        EXPECT_EQ(rows[2].button, c.calendar ? "" : "Open folder");
    }
}

// Subtitle and trailing control are both worked out from the same UpdateState, so each case checks
// that the text and the offered action agree.
TEST(UpdateRow, StatesPickTheSubtitleAndTheAction) {
    using T = UpdateRow::Trailing;
    struct Case {
        const char *name;
        UpdateState state;
        const char *subtitle;
        T trailing;
    };
    // Starts from a default state and lets the case change what it needs, so a field not named in
    // a case has its default value.
    const auto state = [](std::function<void(UpdateState &)> set) {
        UpdateState s;
        set(s);
        return s;
    };
    // The cases fix an order of precedence: installing beats available, available beats the last
    // message, and the automatic-check text is what remains. Checking changes the trailing control
    // but leaves the subtitle alone.
    for (const auto &c : {
             Case{"idle", {}, "Checks for updates automatically.", T::Check},
             Case{"checking", state([](auto &s) { s.checking = true; }), "Checks for updates automatically.",
                  T::Checking},
             Case{"checked", state([](auto &s) { s.lastMessage = "You're up to date."; }),
                  "You're up to date.", T::Check},
             Case{"available, no notes", state([](auto &s) {
                      // The message "x" is set to prove that it loses to the available version.
                      // Empty notes leave the space after the full stop in place, and the expected
                      // text includes it.
                      s.updateAvailable = true;
                      s.latestVersion = "2.0";
                      s.lastMessage = "x";
                  }),
                  "Version 2.0 is available. ", T::Install},
             Case{"available", state([](auto &s) {
                      s.updateAvailable = true;
                      s.latestVersion = "2.0";
                      s.notes = "Faster.";
                  }),
                  "Version 2.0 is available. Faster.", T::Install},
             Case{"installing", state([](auto &s) {
                      // updateAvailable stays true during an install, so installing has to be
                      // looked at first. Otherwise the row would offer Install again while the
                      // download runs.
                      s.updateAvailable = true;
                      s.latestVersion = "2.0";
                      s.installing = true;
                      s.progress = 0.4;
                      s.lastMessage = "Downloading… 40%";
                  }),
                  "Downloading… 40%", T::Progress},
         }) {
        EXPECT_EQ(UpdateRow::subtitle(c.state), QString::fromUtf8(c.subtitle)) << c.name;
        EXPECT_EQ(UpdateRow::trailing(c.state), c.trailing) << c.name;
    }
    EXPECT_EQ(UpdateRow::title(), "Pevrix " + AppSettings::version());
}

// Two text helpers: one shortens the folder path under the given home, the other joins a meeting's
// date to its attendee count.
TEST(CalendarPage, SubtitlesNameTheFolderAndTheMeeting) {
    EXPECT_EQ(CalendarPage::calendarsSubtitle("/home/ada/.local/share/Pevrix/calendars", "/home/ada"),
              "iCalendar files in ~/.local/share/Pevrix/calendars and your desktop's local calendars");
    EXPECT_EQ(CalendarPage::calendarsSubtitle("/data/Pevrix/calendars", "/home/ada"),
              "iCalendar files in /data/Pevrix/calendars and your desktop's local calendars");
    // A home of /home/ada is also the start of /home/adam, so comparing plain prefixes would turn
    // this path into ~m/x. The shortening has to stop at a folder boundary.
    EXPECT_EQ(CalendarPage::calendarsSubtitle("/home/adam/x", "/home/ada"),
              "iCalendar files in /home/adam/x and your desktop's local calendars");
    // One reading of the clock serves both the meeting and the expected text. Separate readings
    // could fall on either side of midnight and give different dates.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(3600);
    struct Case {
        QStringList attendees;
        QString tail;
    };
    // No attendees means no tail at all, not "0 attendees". The word stays plural for a single
    // one, and the date part is expected to match chipDate exactly.
    for (const auto &c : {Case{{}, ""}, Case{{"a"}, QString::fromUtf8(" · 1 attendees")},
                          Case{{"a", "b", "c"}, QString::fromUtf8(" · 3 attendees")}})
        EXPECT_EQ(CalendarPage::meetingSubtitle({"id", "Sync", start, start.addSecs(1800), c.attendees}, now),
                  chipDate(start, now) + c.tail);
}

// The list is fixed content, so its size, both ends and one entry in the middle are pinned. Adding
// a release means changing the count, the first entry and the index 9 used below.
TEST(AboutPage, TwelveReleasesNewestFirst) {
    const auto &entries = AboutPage::entries();
    ASSERT_EQ(entries.size(), 12);
    EXPECT_EQ(entries.first().title, "Screenshot area");
    EXPECT_EQ(entries.first().version, "v1.3.3");
    EXPECT_EQ(entries.last().title, "Listening and meeting notes");
    EXPECT_EQ(entries[9].bullets.size(), 4);
    EXPECT_EQ(entries[9].bullets.last(), "Reset onboarding, log out and quit from the bottom of General.");
    for (const auto &entry : entries) {
        // The subtitle is appended to a copy of the bullets, so the shared entry is left as it is
        // and one loop covers both kinds of text.
        const QStringList texts = QStringList(entry.bullets) << entry.subtitle;
        for (const QString &text : texts)
            EXPECT_FALSE(text.contains("Mac")) << text.toStdString();
    }
}

// The address is used when the name is empty, and with neither the initial is empty. The letter is
// upper-cased beyond ASCII too: é becomes É.
TEST(Avatar, InitialOfTheNameElseTheAddress) {
    struct Case {
        const char *name, *email, *initial;
    };
    // The last case needs the first whole visible character. That emoji is two emoji held together
    // by a joiner, five UTF-16 units in QString, so taking the first QChar would leave half a
    // surrogate pair.
    for (const auto &c : {Case{"ada", "x@example.com", "A"}, Case{"", "bob@example.com", "B"},
                          Case{"", "", ""}, Case{"éva", "", "É"}, Case{"👩‍💻 Dev", "", "👩‍💻"}})
        EXPECT_EQ(Avatar::initial(QString::fromUtf8(c.name), c.email), QString::fromUtf8(c.initial))
            << c.name;
}

// The order is what the user sees in the list, so both ends and the third row are checked as well
// as the size. The transcript picker is expected to have the same 16 rows in the General page
// test.
TEST(GeneralPage, TranscriptLanguagesInOrder) {
    const auto &rows = transcriptionLanguages();
    ASSERT_EQ(rows.size(), 16);
    EXPECT_EQ(rows.first().code, "en");
    EXPECT_EQ(rows[2].name, QString::fromUtf8("Hindi (देवनागरी)"));
    EXPECT_EQ(rows.last().code, "ur");
}

// A render never writes; the user's actions do, each time.
TEST_F(SettingsTest, GeneralPageWritesOnlyOnTheUsersAction) {
    SettingsModel &s = model();
    prefs.waitForWrites(); // the file is read as a file
    QFile file(paths.preferencesFile());
    // A file that can't be opened, for example because nothing has been stored yet, counts as
    // empty. It is read the same way afterwards, so a file created by the render would show up as
    // a difference if it had content.
    const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    GeneralPage page(s);
    page.resize(700, 2000);
    s.bumpTick();
    page.sync();
    // Waiting here matters: a write still under way would be missing from the file, and the
    // comparison would pass wrongly.
    prefs.waitForWrites();
    QByteArray after;
    if (file.open(QIODevice::ReadOnly)) after = file.readAll();
    file.close();
    EXPECT_EQ(after, before);
    // Showing a default must not store it. The key has to be missing still, so that the click
    // below is what creates it.
    EXPECT_FALSE(prefs.contains("hideFromScreenShare"));

    // The spy starts after the render, so its count covers the click alone.
    QSignalSpy sharing(&prefs, &PreferencesStore::changed);
    // The key was missing and one click stores false, so the switch showed on for a missing value.
    // The row's name, "undetectable", differs from the stored key.
    QTest::mouseClick(page.switchFor("undetectable"), Qt::LeftButton);
    EXPECT_EQ(prefs.boolValue("hideFromScreenShare"), false);
    EXPECT_EQ(sharing.count(), 1);
    EXPECT_FALSE(page.switchFor("undetectable")->isChecked());

    // Re-choosing the value shown still writes.
    prefs.remove("translateTo");
    // Sends the index already shown, as when the user opens the list and picks the same item. A
    // handler that waited for the index to change would store nothing here.
    emit page.translationPicker()->activated(page.translationPicker()->currentIndex());
    EXPECT_EQ(prefs.string("translateTo"), "");
    EXPECT_EQ(page.translationPicker()->texts().first(), "Off");
    EXPECT_EQ(page.transcriptPicker()->count(), 16);

    // Typing stores every keystroke, and the field is not reset under the user.
    TextField *field = page.answerLanguageField();
    EXPECT_EQ(field->placeholderText(), "Auto");
    field->setFocus();
    // Each key press changes a preference that the page also displays. If the page put the stored
    // text back into the field while the user types, the cursor could jump; finding it at 2 after
    // two letters shows that it stayed put.
    QTest::keyClicks(field, "Fr");
    EXPECT_EQ(prefs.string("answerLanguage"), "Fr");
    EXPECT_EQ(field->text(), "Fr");
    EXPECT_EQ(field->cursorPosition(), 2);

    // 0 lies below the slider's range, so the value stored is the lower limit, 0.4. The check
    // reads through the optional, which needs the write to have happened.
    page.opacitySlider()->setValue(0);
    EXPECT_DOUBLE_EQ(*prefs.number("opacity"), 0.4);
    page.opacitySlider()->showValue(2.0); // shown only, within its range
    EXPECT_DOUBLE_EQ(page.opacitySlider()->position(), 1.0);
    EXPECT_DOUBLE_EQ(*prefs.number("opacity"), 0.4);
}

// The row pointer is taken once and read again after the model changes, so the page must update
// its widgets rather than rebuild them.
TEST_F(SettingsTest, GeneralPageShowsTheModelInPlace) {
    SettingsModel &s = model();
    GeneralPage page(s);
    SettingRow *area = page.rowFor("captureArea");
    ASSERT_TRUE(area);
    EXPECT_EQ(area->subtitle(), "The whole screen under your mouse.");
    EXPECT_TRUE(page.selectAreaButton()->isHidden());
    // The region is stored before the area is switched, so the refresh that setCaptureArea causes
    // finds a size to show. Without a region the row would ask the user to drag.
    AppSettings(prefs).setCaptureRegion(CaptureRegion{1, QRectF(0, 0, 200, 100)});
    s.setCaptureArea("region");
    EXPECT_EQ(area->subtitle(), QString::fromUtf8("Only the area you selected (200×100)."));
    EXPECT_FALSE(page.selectAreaButton()->isHidden());

    EXPECT_EQ(page.rowFor("openAtLogin")->subtitle(), "Automatically open Pevrix when you log in.");
    EXPECT_EQ(page.rowFor("undetectable")->title(), "Hide from taskbar");
    EXPECT_EQ(page.rowFor("opacity")->subtitle(), "Needs a compositing window manager."); // offscreen: none
    // Being disabled stops mouse and keyboard input, not calls from code, which is why the test
    // above can still set a value on this slider.
    EXPECT_FALSE(page.opacitySlider()->isEnabled());

    UpdateState available;
    available.updateAvailable = true;
    available.latestVersion = "9.9";
    s.setUpdate(available);
    EXPECT_EQ(page.updateRow()->row()->subtitle(), "Version 9.9 is available. ");
    EXPECT_FALSE(page.updateRow()->installButton()->isHidden());
    EXPECT_TRUE(page.updateRow()->checkButton()->isHidden());
    // Counts calls through the model's callback, so the button is tested up to the point where the
    // real install would begin. Exactly one call per click is expected.
    int installs = 0;
    s.onInstallUpdate = [&] { ++installs; };
    page.updateRow()->installButton()->click();
    EXPECT_EQ(installs, 1);
}

// The overlay's menu picks an area with the same picker but without the model's callback, and
// other parts of the program write the preference directly: the open window shows it all.
TEST_F(SettingsTest, TheAreaRowShowsTheStoredAreaWhoeverChangedIt) {
    const QString picked = QString::fromUtf8("Only the area you selected (400×200).");
    // What the picker stores at the end of a drag.
    const auto drag = [this] {
        // The region goes in before the area, so that whoever reacts to "region" being stored can
        // already read its size.
        AppSettings(prefs).setCaptureRegion(CaptureRegion{1, QRectF(0, 0, 400, 200)});
        prefs.setString("captureArea", "region");
    };
    struct Case {
        const char *name;
        std::function<void(SettingsModel &)> change;
        QString area, subtitle;
    };
    const Case cases[] = {
        {"the model's picker",
         [&](SettingsModel &s) {
             // Plays a full pick through the model: start it, store the result, report it through
             // the callback, then close the picker. The closing step matters because the loop
             // below expects no picker windows.
             s.pickArea();
             drag();
             areaPicker.onPicked();
             areaPicker.cancel();
         },
         "region", picked},
        {"the overlay's picker",
         [&](SettingsModel &) {
             // Without the callback, the stored preferences are the one way the model can learn of
             // this pick.
             areaPicker.onPicked = nullptr;
             drag();
         },
         "region", picked},
        {"another component", [&](SettingsModel &) { prefs.setString("captureArea", "window"); }, "window",
         "Only the window you're working in, not the rest of the screen."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored values outlive a case, so both keys are removed and the model is made anew before
        // the page is built. Otherwise the second case would start from the region left by the
        // first and prove nothing.
        prefs.remove("captureArea");
        prefs.remove("captureRegion");
        resetModel();
        SettingsModel &s = model();
        GeneralPage page(s);
        // Stops the test unless the page begins at the default, so the later checks measure the
        // change itself.
        ASSERT_EQ(page.rowFor("captureArea")->subtitle(), "The whole screen under your mouse.");
        c.change(s);
        EXPECT_EQ(s.captureArea(), c.area);
        EXPECT_EQ(page.rowFor("captureArea")->subtitle(), c.subtitle);
        // The row's text and the picker's selection are separate widgets, and both have to follow
        // the stored area.
        EXPECT_EQ(page.areaPicker()->tag(), c.area);
        EXPECT_TRUE(areaPicker.windows().isEmpty()) << "showing the area opens no picker";
    }
}

TEST_F(SettingsTest, AudioCardListsAnUnpluggedDevice) {
    // Stored before the page exists, so the card has to cope with a missing device on its first
    // render. No device is listed here, hence "System" in the default item.
    prefs.setString("micDeviceUID", "usb-gone");
    SettingsModel &s = model();
    GeneralPage page(s);
    AudioCard *card = page.audioCard();
    EXPECT_EQ(card->row()->subtitle(), "Unplugged - using default");
    EXPECT_EQ(card->picker()->texts(), (QStringList{"Default (System)", "Unplugged device"}));
    EXPECT_EQ(card->picker()->tag(), "usb-gone");
    // Index 0 is the default entry, with the empty uid. Storing it also removes the "Unplugged
    // device" item, which was listed just because its uid was the stored one.
    emit card->picker()->activated(0);
    EXPECT_EQ(prefs.string("micDeviceUID"), "");
    EXPECT_EQ(card->picker()->texts(), QStringList{"Default (System)"});
    EXPECT_EQ(card->row()->subtitle(), "Default - None");
    EXPECT_TRUE(card->meterRow()->isHidden());
}

TEST_F(SettingsTest, PermissionsCardOffersTheStepForWhatIsMissing) {
    SettingsModel &s = model();
    PermissionsCard card(s);
    // The widgets come in the same order as PermissionsCard::rows: 0 is the screen, 1 the
    // microphone, 2 the calendar.
    const auto &rows = card.rowWidgets();
    // Offscreen, no sound server answered, no calendar.
    EXPECT_TRUE(rows[0].allowed->isHidden());
    EXPECT_EQ(rows[0].row->subtitle(), "Screenshots and global shortcuts need an X11 session.");
    EXPECT_FALSE(rows[1].button->isHidden());
    EXPECT_FALSE(rows[2].button->isHidden());
    rows[2].button->click(); // connect: the folder is made and shown
    // An assertion that stops the test, since first() on an empty list is not allowed.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().toLocalFile(), calendar.calendarsFolder());
    EXPECT_TRUE(QFileInfo(calendar.calendarsFolder()).isDir());
}

// Walks one view through search, history, titles and the signed-out account row. The steps build
// on each other: the page and history left by one are the starting point of the next.
TEST_F(SettingsTest, RootViewFiltersAndNavigates) {
    SettingsModel &s = model();
    SettingsRootView view(s, *account);
    view.resize(960, 700);
    EXPECT_EQ(view.listedPages(), SettingsPages::sidebar());
    EXPECT_FALSE(view.backButton()->isEnabled());
    EXPECT_FALSE(view.forwardButton()->isEnabled());
    EXPECT_EQ(view.navigationTitle(), "");
    EXPECT_EQ(view.accountTitle(), "Sign in to Pevrix");
    EXPECT_EQ(view.accountSubtitle(), "Required to use AI");

    // Typing reaches the model, and the list is filtered from there. The search text keeps its
    // capitals, and the filter changes the list without moving the user to another page.
    QTest::keyClicks(view.searchField(), "KEY");
    EXPECT_EQ(s.search(), "KEY");
    EXPECT_EQ(view.listedPages(), (QList<SettingsPage>{P::Shortcuts, P::Ai}));
    EXPECT_EQ(s.page(), P::General); // the page shown stays
    EXPECT_TRUE(qobject_cast<GeneralPage *>(view.pageView()));
    // Set on the model instead of typed, so the view must follow changes from that side too. The
    // account row is not part of the filtered list and stays even when nothing matches.
    s.setSearch("zzz");
    EXPECT_TRUE(view.listedPages().isEmpty());
    EXPECT_FALSE(view.accountRow()->isHidden());
    // The filter is cleared because the next step clicks the About row, which "zzz" leaves out of
    // the list.
    s.setSearch("");

    view.pageRow(P::About)->click();
    EXPECT_EQ(s.page(), P::About);
    EXPECT_TRUE(qobject_cast<AboutPage *>(view.pageView()));
    EXPECT_EQ(view.navigationTitle(), "About");
    EXPECT_TRUE(view.backButton()->isEnabled());
    // Going back keeps the page that was left, so forward becomes available.
    view.backButton()->click();
    EXPECT_EQ(s.page(), P::General);
    EXPECT_TRUE(view.forwardButton()->isEnabled());
    // These pages have their title in the navigation bar. General, Calendar and Account leave it
    // empty, as the checks around this loop and in the next test show.
    for (P page : {P::Modes, P::Shortcuts, P::Ai, P::Security, P::About}) {
        s.go(page);
        EXPECT_EQ(view.navigationTitle(), SettingsPages::title(page));
    }
    s.go(P::Calendar);
    EXPECT_EQ(view.navigationTitle(), "");
    EXPECT_TRUE(qobject_cast<CalendarPage *>(view.pageView()));

    // Signed out, the account row starts the browser sign-in instead of opening the page.
    view.accountRow()->click();
    // The page is still Calendar, so the click did not navigate. The single opened address comes
    // from this sign-in, as no earlier step in the test opened one.
    EXPECT_EQ(s.page(), P::Calendar);
    EXPECT_TRUE(account->signingIn());
    EXPECT_EQ(opener.opened.size(), 1);
}

TEST_F(SettingsTest, RootViewAccountRowOpensTheAccountPage) {
    signedIn();
    SettingsModel &s = model();
    int made = 0;
    // The last argument supplies a maker for a page, here a bare widget that stands in for the
    // real account page. The counter shows that building the view and opening the page together
    // call it once.
    SettingsRootView view(s, *account, {{P::Account, [&](SettingsModel &) {
                                             ++made;
                                             return new QWidget;
                                         }}});
    EXPECT_EQ(view.accountTitle(), "Ada");
    EXPECT_EQ(view.accountSubtitle(), "Account settings");
    view.accountRow()->click();
    EXPECT_EQ(s.page(), P::Account);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(view.navigationTitle(), "");
}

TEST_F(SettingsTest, CalendarPageFollowsTheService) {
    SettingsModel &s = model();
    CalendarPage page(s);
    EXPECT_FALSE(page.connectButton()->isHidden());
    EXPECT_TRUE(page.connectedLabel()->isHidden());
    EXPECT_TRUE(page.upcomingRows().isEmpty());
    // Opening also creates the folder when it is missing, so the file manager has something to
    // show.
    page.openButton()->click();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), QUrl::fromLocalFile(calendar.calendarsFolder()));
    EXPECT_TRUE(QFileInfo(calendar.calendarsFolder()).isDir());
    // Connect makes the folder, shows it, and looks again: an empty folder is no calendar yet.
    QDir(calendar.calendarsFolder()).removeRecursively();
    // The open button has already made this folder, so it is removed first. If it were left, the
    // check for a directory would pass even if connecting made nothing.
    page.connectButton()->click();
    ASSERT_EQ(opener.opened.size(), 2);
    EXPECT_EQ(opener.opened.last(), QUrl::fromLocalFile(calendar.calendarsFolder()));
    EXPECT_TRUE(QFileInfo(calendar.calendarsFolder()).isDir());
}

TEST_F(SettingsTest, CalendarPageShowsAndMakesTheFolderItsCalendarReads) {
    // The calendar reads another profile than the environment's: the page names that one, and
    // connecting makes that one.
    QTemporaryDir elsewhere;
    // Without a valid directory its path is empty, and the files below would no longer be kept
    // apart from the rest.
    ASSERT_TRUE(elsewhere.isValid());
    // Declared after the directory, so it is destroyed before it; the temporary folder is removed
    // once the page, model and service that use it are gone.
    CalendarFiles otherFiles{Paths::under(elsewhere.path())};
    // Differs from the fixture's calendar in its files alone. The opener is shared, so the test
    // can still see which folder was shown.
    CalendarService other{otherFiles, notifier, clock, opener, prefs};
    SettingsServices with = services();
    // The services are given by position, with the other calendar in the sixth place and the
    // fixture's own services in the rest.
    SettingsModel s({with.prefs, with.account, with.api, with.micTester, with.areaPicker, other, with.access,
                     with.opener, with.loginItem});
    CalendarPage page(s);
    const QString folder = elsewhere.path() + "/data/Pevrix/calendars";
    EXPECT_EQ(page.calendarsRow()->subtitle(), CalendarPage::calendarsSubtitle(folder, QDir::homePath()));
    page.connectButton()->click();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The folder in the fixture's own home must stay missing. A page that worked out the path from
    // the environment would create it there and be caught here.
    EXPECT_FALSE(QFileInfo(home.dataHome() + "/Pevrix/calendars").exists());
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first(), QUrl::fromLocalFile(folder));
}

} // namespace
} // namespace pevrix
