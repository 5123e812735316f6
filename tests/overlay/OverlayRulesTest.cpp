/*
 * Checks the functions that turn overlay state into captions, button choices, tips, placeholders,
 * body heights and menu rows. They are called with plain values, so no widget, model or event loop
 * is needed. Where several inputs compete, a table of cases fixes which one wins, and the value
 * streamed after a check names the failing row. The menu row positions checked here are the ones
 * the view tests use to pick rows by index.
 */
#include "overlay/OverlayRules.h"

#include <gtest/gtest.h>

namespace pevrix {
namespace {

using namespace OverlayRules;

// Key names stay separate; the rules join them with "+", and an empty list stands for an unbound
// shortcut.
const QStringList kAsk{"Super", "\u21A9"};

// The time is left invalid and there is no translation: the caption checks read only the text and
// the number of lines.
TranscriptLine said(const QString &speaker, const QString &text) {
    return {QUuid::createUuid(), speaker, text, {}, std::nullopt};
}

TEST(OverlayRules, Caption) {
    const QString startTalking = "Listening\u2026 start talking.";
    const QString nothingHeard = "Listening\u2026 nothing heard yet. Check the microphone and system audio "
                                 "in Settings \u2192 General.";
    struct Case {
        bool listening, turns, paused;
        int elapsed;
        Caption::Kind kind;
        QString text;
        bool live;
    };
    // The first two rows pin the switch of texts between 12 and 13 seconds. The third shows that a
    // pause wins even at 40 seconds, well past that switch, and the fourth that existing turns
    // remove the caption while still listening.
    for (const Case &c : {Case{true, false, false, 12, Caption::Indicator, startTalking, true},
                          Case{true, false, false, 13, Caption::Indicator, nothingHeard, true},
                          Case{true, false, true, 40, Caption::Indicator, "Paused", false},
                          Case{true, true, false, 2, Caption::None, "", false},
                          Case{false, false, false, 0, Caption::None, "", false}}) {
        const Caption got = caption(c.listening, c.turns, c.paused, c.elapsed, {}, kAsk);
        // The elapsed values 12, 13, 40, 2 and 0 differ from each other, so printing one is enough
        // to tell which row failed.
        EXPECT_EQ(got.kind, c.kind) << c.elapsed;
        EXPECT_EQ(got.text, c.text) << c.elapsed;
        EXPECT_EQ(got.live, c.live) << c.elapsed;
    }

    // Only the newest two of the three lines are kept, in spoken order. At 30 seconds the "nothing
    // heard" text would be due, but lines take its place.
    const QList<TranscriptLine> three{said("You", "one"), said("Them", "two"), said("You", "three")};
    const Caption lines = caption(true, false, false, 30, three, kAsk);
    // A wrong kind or size must stop the test here, since the checks below index into the list.
    ASSERT_EQ(lines.kind, Caption::Lines);
    ASSERT_EQ(lines.lines.size(), 2);
    EXPECT_EQ(lines.lines[0].text, "two");
    EXPECT_EQ(lines.lines[1].text, "three");
    EXPECT_EQ(lines.hint,
              "Press Super+\u21A9 for help with what they just said \u00B7 grid icon for the full "
              "transcript");
    // Leaving out the first two lines shows that one line alone is enough for the caption, and the
    // empty key list drops the shortcut from the hint.
    EXPECT_EQ(caption(true, false, false, 30, three.mid(2), {}).hint,
              "Ask for help with what they just said \u00B7 grid icon for the full transcript");
    EXPECT_EQ(caption(true, false, false, 30, three.mid(2), {}).lines.size(), 1);
}

TEST(OverlayRules, RightHandButton) {
    struct Case {
        bool turns;
        OverlayScreen screen;
        RightButton button;
    };
    // Turns decide only on the chat screen. The transcript offers a new chat even without turns,
    // while history keeps its own button.
    for (const Case &c : {Case{false, OverlayScreen::chat(), RightButton::History},
                          Case{true, OverlayScreen::chat(), RightButton::NewChat},
                          Case{false, OverlayScreen::transcript(), RightButton::NewChat},
                          Case{false, OverlayScreen::history(), RightButton::History}})
        EXPECT_EQ(rightButton(c.turns, c.screen), c.button) << int(c.screen.kind());
}

TEST(OverlayRules, TipsFollowTheBindings) {
    EXPECT_EQ(sendTip(false, kAsk), "Ask (Super+\u21A9)");
    EXPECT_EQ(sendTip(false, {}), "Ask");
    // While the button stops an answer, the tip leaves out the shortcut even though one is bound.
    EXPECT_EQ(sendTip(true, kAsk), "Stop");
    EXPECT_EQ(screenTip({"Ctrl", "Alt", "A"}), "Ask about your screen (Ctrl+Alt+A)");
    EXPECT_EQ(screenTip({}), "Ask about your screen");
    EXPECT_EQ(eyeTip(false), "Hide from taskbar");
    EXPECT_EQ(eyeTip(true),
              "Hidden from the taskbar. Screen sharing and recordings still show Pevrix's windows: "
              "X11 can't hide them.");
    // The tip names the screen a click leads to, not the one being shown.
    EXPECT_EQ(transcriptTip(OverlayScreen::transcript()), "Show chat");
    EXPECT_EQ(transcriptTip(OverlayScreen::chat()), "Show live transcript");
    EXPECT_EQ(pauseTip(true), "Resume");
    EXPECT_EQ(pauseTip(false), "Pause");
    EXPECT_EQ(stopTip(true), "End session & write notes");
    EXPECT_EQ(stopTip(false), "End session");
}

TEST(OverlayRules, PlaceholderAndBody) {
    struct Case {
        bool session, turns, listening;
        const char *prompt;
    };
    // The session wins over turns, and turns over listening, which alters the text in both
    // remaining cases. The first row has all three set and still gives the session's text.
    for (const Case &c :
         {Case{true, true, true, "Ask about this meeting"},
          Case{false, true, true, "Ask a follow-up about the meeting"},
          Case{false, true, false, "Ask a follow-up"}, Case{false, false, true, "Ask anything"},
          Case{false, false, false, "Ask anything about your screen"}})
        EXPECT_EQ(placeholder(c.session, c.turns, c.listening), c.prompt);

    // On the chat screen any one of the three flags is enough for a body; the other two screens
    // have one with no flag set.
    EXPECT_FALSE(hasBody(OverlayScreen::chat(), false, false, false));
    EXPECT_TRUE(hasBody(OverlayScreen::chat(), false, true, false));
    EXPECT_TRUE(hasBody(OverlayScreen::chat(), false, false, true));
    EXPECT_TRUE(hasBody(OverlayScreen::chat(), true, false, false));
    EXPECT_TRUE(hasBody(OverlayScreen::transcript(), false, false, false));
    EXPECT_TRUE(hasBody(OverlayScreen::history(), false, false, false));

    // Empty chat content gives 1, not 0. Content of 200 fits and is kept, 900 is cut to the limit
    // of 380, and history takes its fixed 480 although its content is only 20 and the limit is
    // lower.
    EXPECT_EQ(bodyHeight(OverlayScreen::chat(), 0, 380, 480), 1);
    EXPECT_EQ(bodyHeight(OverlayScreen::chat(), 200, 380, 480), 200);
    EXPECT_EQ(bodyHeight(OverlayScreen::transcript(), 900, 380, 480), 380);
    EXPECT_EQ(bodyHeight(OverlayScreen::history(), 20, 380, 480), 480);
}

TEST(OverlayRules, MenuRows) {
    const auto titles = [](const QList<MenuRow> &rows) {
        QStringList t;
        for (const MenuRow &r : rows)
            t << r.title;
        return t;
    };
    // These nine rows fill indexes 0 to 8 in both menus, which puts the update row at index 9
    // whether or not an update is offered.
    const QStringList common{"Answer their question",
                             "What should I say?",
                             "Follow-up questions",
                             "Recap",
                             "-",
                             "Copy Last Answer",
                             "History",
                             "Select Screenshot Area\u2026",
                             "Settings\u2026"};
    EXPECT_EQ(titles(menuRows(std::nullopt)),
              common + QStringList({"Check for Updates", "-", "Hide Pevrix", "Quit Pevrix"}));
    const QList<MenuRow> update = menuRows(QString("2.4.0"));
    EXPECT_EQ(titles(update),
              common + QStringList({"Update to Pevrix 2.4.0", "-", "Hide Pevrix", "Quit Pevrix"}));
    // The title and the action must change together: a row that names a version installs it, the
    // other one only checks.
    EXPECT_EQ(update[9].action, MenuRow::InstallUpdate);
    EXPECT_EQ(menuRows(std::nullopt)[9].action, MenuRow::CheckForUpdates);
    EXPECT_EQ(update[2].quick, QuickAction::FollowUps);
}

} // namespace
} // namespace pevrix
