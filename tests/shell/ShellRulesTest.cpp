/*
 * Checks the shell's decisions as plain functions: values go in, and the window, hot keys, panel
 * position, scroll target, tray content or parsed command line that comes out is compared with
 * literals. The tests use no fixture and share no state, so they can run in any order. Rules with
 * several branches are tables of cases, and the values streamed after an expectation tell which
 * row failed. Optional results matter throughout: an unset one means there is nothing to do or to
 * change. ScrollAreaWalk alone builds real widgets, so a QApplication has to exist before it runs.
 */
#include "shell/ShellRules.h"
#include "shell/AppRelaunch.h"
#include "shell/Entry.h"
#include "store/HotKeyConflicts.h"
#include "store/KeyCodes.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace pevrix;
using namespace pevrix::ShellRules;

// The three flags are asked in order: loading hides the other two, a missing sign-in comes before
// onboarding, and only then does onboarded choose between the panel and the onboarding window. The
// third row has onboarded set and still wants SignIn.
TEST(ShellRules, FirstWindow) {
    struct Case {
        bool loading, signedIn, onboarded;
        FirstWindow want;
    };
    for (auto c : {Case{true, false, false, FirstWindow::Wait},
                   {true, true, true, FirstWindow::Wait},
                   {false, false, true, FirstWindow::SignIn},
                   {false, true, true, FirstWindow::Panel},
                   {false, true, false, FirstWindow::Onboarding}})
        EXPECT_EQ(firstWindow(c.loading, c.signedIn, c.onboarded), c.want)
            << c.loading << c.signedIn << c.onboarded;
}

// Three actions are wanted with every flag off, and either of the last two flags raises that to
// eleven. The first flag, recording, wins over both and empties the list.
TEST(ShellRules, RegistrationPolicy) {
    const HotKeyBindings all = HotKeyBinding::defaults();
    const QList<HotKeyAction> always{HotKeyAction::toggle, HotKeyAction::ask, HotKeyAction::listen};
    EXPECT_EQ(wantedActions(all, false, false, false), always);
    EXPECT_EQ(wantedActions(all, false, true, false).size(), 11);
    EXPECT_EQ(wantedActions(all, false, false, true).size(), 11) << "onboarding wants every action";
    EXPECT_TRUE(wantedActions(all, true, true, true).isEmpty()) << "recording holds nothing";

    // One key is taken from the group of three and one from the larger set, so an empty key has to
    // drop out of both: 11 - 2 = 9.
    HotKeyBindings unbound = all;
    unbound[HotKeyAction::ask].key.clear();
    unbound[HotKeyAction::moveUp].key.clear();
    const auto wanted = wantedActions(unbound, false, true, false);
    EXPECT_FALSE(wanted.contains(HotKeyAction::ask));
    EXPECT_FALSE(wanted.contains(HotKeyAction::moveUp));
    EXPECT_EQ(wanted.size(), 9);
}

TEST(HotKeyConflicts, FirstActionKeepsACombination) {
    // listen and scrollDown each get the combination of an action that keeps it. The label "x"
    // differs from toggle's on purpose: key code and modifiers make the conflict, not the text.
    HotKeyBindings b = HotKeyBinding::defaults();
    // listen given toggle's combination under another label; scrollDown the same as newChat.
    b[HotKeyAction::listen] = {b[HotKeyAction::toggle].keyCode, b[HotKeyAction::toggle].modifiers, "x"};
    b[HotKeyAction::scrollDown] = b[HotKeyAction::newChat];
    // The same actions are passed forwards and backwards. The losers come out identical, in the
    // same order, so the caller's list order must not influence who keeps a combination.
    const QList<HotKeyAction> everything(HotKeyAction::allCases().begin(), HotKeyAction::allCases().end());
    QList<HotKeyAction> reversed(everything.rbegin(), everything.rend());
    const QList<HotKeyAction> expected{HotKeyAction::listen, HotKeyAction::scrollDown};
    EXPECT_EQ(HotKeyConflicts::losers(everything, b), expected);
    EXPECT_EQ(HotKeyConflicts::losers(reversed, b), expected) << "the order of the actions decides";
    // Only actions wanted in the pass compete: without toggle, listen keeps its keys.
    EXPECT_EQ(HotKeyConflicts::losers({HotKeyAction::listen, HotKeyAction::ask}, b), QList<HotKeyAction>{});
    // Unbound actions never conflict.
    b[HotKeyAction::listen].key.clear();
    // listen still carries toggle's key code and modifiers here; the empty key text alone marks it
    // as unbound.
    EXPECT_FALSE(HotKeyConflicts::losers(everything, b).contains(HotKeyAction::listen));
    EXPECT_EQ(HotKeyConflicts::losers(everything, HotKeyBinding::defaults()), QList<HotKeyAction>{});
}

TEST(ShellRules, Dispatch) {
    struct Case {
        bool onboarding;
        HotKeyAction action;
        bool signedIn;
        Dispatch want;
    };
    // During onboarding, toggle and moveUp go to the demo whether or not the user is signed in,
    // while settings is treated as it is outside onboarding: run when signed in, otherwise sign in
    // first.
    for (auto c : {Case{true, HotKeyAction::toggle, true, Dispatch::Demo},
                   {true, HotKeyAction::moveUp, false, Dispatch::Demo},
                   {true, HotKeyAction::settings, true, Dispatch::Run},
                   {true, HotKeyAction::settings, false, Dispatch::SignIn},
                   {false, HotKeyAction::ask, false, Dispatch::SignIn},
                   {false, HotKeyAction::newChat, true, Dispatch::Run}})
        EXPECT_EQ(dispatch(c.onboarding, c.action, c.signedIn), c.want)
            << int(c.action.operator HotKeyAction::Value());
    // Screen y grows downwards, so up is negative. An action that is no move gives nullopt rather
    // than a zero step, which lets a caller tell the two apart.
    EXPECT_EQ(moveStep(HotKeyAction::moveUp), QPoint(0, -40));
    EXPECT_EQ(moveStep(HotKeyAction::moveRight), QPoint(40, 0));
    EXPECT_EQ(moveStep(HotKeyAction::ask), std::nullopt);
    EXPECT_EQ(scrollStep(HotKeyAction::scrollUp), -80);
    EXPECT_EQ(scrollStep(HotKeyAction::scrollDown), 80);
}

TEST(ShellRules, MoveClamps) {
    const QRect v(0, 30, 1920, 1050); // a panel at the top of the screen
    struct Case {
        QRect frame;
        QPoint delta;
        QPoint want;
    };
    // The limits follow from the visible area: x runs from 80 - 621 = -541 to 1920 - 80 = 1840,
    // and y from 30 to 30 + 1050 - 200 = 880. Edges are x + width and y + height, not
    // QRect::right() and bottom(), which are one less. For the 1200 px panel the lower limit would
    // be 1080 - 1200 = -120, so the top limit has to win.
    for (auto c : {Case{{100, 100, 621, 200}, {-40, 0}, {60, 100}},
                   {{-520, 100, 621, 200}, {-40, 0}, {-541, 100}}, // 80 px stay at the left
                   {{1830, 100, 621, 200}, {40, 0}, {1840, 100}},  // and at the right
                   {{100, 860, 621, 200}, {0, 40}, {100, 880}},    // bottom on the visible bottom
                   {{100, 50, 621, 200}, {0, -40}, {100, 30}},     // top at the visible top
                   {{100, 30, 621, 1200}, {0, 40}, {100, 30}}})    // taller: hangs from the top
        EXPECT_EQ(moved(c.frame, c.delta, v), c.want) << c.frame.x() << "," << c.frame.y();
    // Without a visible area nothing is clamped: 5 - 100 = -95 on both axes.
    EXPECT_EQ(moved({5, 5, 10, 10}, {-100, -100}, std::nullopt), QPoint(-95, -95));
}

// The panel is centred across the area and starts 40 px below its top. With the 621 px width,
// (1920 - 621) / 2 = 649.5 becomes 649; the second area adds its own origin, 1920 + 329 and 28 +
// 40.
TEST(ShellRules, Placement) {
    EXPECT_EQ(placement(QRect(0, 0, 1920, 1080)), QPoint(649, 40));
    EXPECT_EQ(placement(QRect(1920, 28, 1280, 1000)), QPoint(1920 + 329, 68));
}

TEST(ShellRules, Fit) {
    const QRect v(0, 0, 1920, 1000);
    const QRect frame(100, 40, 621, 100);
    // 10.4 becomes 11; 10, 0 and NaN change nothing.
    EXPECT_EQ(fit(frame, 10.4, v, 380, 480).frame, QRect(100, 40, 621, 11));
    // The current limits are passed as 0, so an accepted height would publish new ones. None may
    // appear: a rejected height stops the limits as well as the frame.
    for (qreal h : {10.0, 0.0, std::numeric_limits<qreal>::quiet_NaN(), -5.0}) {
        const Fit f = fit(frame, h, v, 0, 0);
        EXPECT_FALSE(f.frame || f.maxBody || f.historyBody) << h;
    }
    // Growing keeps the top.
    EXPECT_EQ(fit(frame, 300, v, 380, 480).frame, QRect(100, 40, 621, 300));
    // Near the bottom: lifted to rest on the visible bottom.
    EXPECT_EQ(fit(QRect(100, 900, 621, 50), 300, v, 380, 480).frame, QRect(100, 700, 621, 300));
    // Above the visible area: brought down to its top.
    EXPECT_EQ(fit(QRect(100, -50, 621, 100), 100, v, 380, 480).frame, QRect(100, 0, 621, 100));
    // Taller than the visible area: hangs from its top.
    EXPECT_EQ(fit(frame, 1400, v, 380, 480).frame, QRect(100, 0, 621, 1400));
    // The same height again: no new frame.
    EXPECT_FALSE(fit(QRect(100, 40, 621, 300), 299.2, v, 380, 480).frame);
    // The limits, published only when they change.
    struct Limits {
        int visible;
        qreal maxBody, historyBody;
    };
    // In a tall area the two limits differ, 380 and 480; in the smaller ones they coincide, 360 at
    // 500 px and 160 at 250 px.
    for (auto l : {Limits{1000, 380, 480}, {500, 360, 360}, {250, 160, 160}}) {
        const Fit f = fit(QRect(0, 0, 621, 100), 120, QRect(0, 0, 800, l.visible), 0, 0);
        EXPECT_EQ(f.maxBody, l.maxBody) << l.visible;
        EXPECT_EQ(f.historyBody, l.historyBody) << l.visible;
        // Feeding the published limits back in must publish nothing, otherwise each fit could set
        // off another.
        const Fit again =
            fit(QRect(0, 0, 621, 100), 120, QRect(0, 0, 800, l.visible), l.maxBody, l.historyBody);
        EXPECT_FALSE(again.maxBody || again.historyBody) << l.visible;
    }
    // Without a screen only the height changes.
    const Fit none = fit(QRect(3, -900, 621, 100), 200, std::nullopt, 380, 480);
    EXPECT_EQ(none.frame, QRect(3, -900, 621, 200));
    EXPECT_FALSE(none.maxBody || none.historyBody);
}

// The tallest candidate wins. Heights are fixed and the layout is activated by hand, so the
// geometry is up to date without waiting for the event loop.
TEST(ShellRules, ScrollAreaWalk) {
    QWidget root;
    auto *layout = new QVBoxLayout(&root);
    auto *empty = new QScrollArea; // no widget: not a candidate, however tall
    auto *first = new QPlainTextEdit;
    auto *second = new QPlainTextEdit;
    layout->addWidget(empty);
    layout->addWidget(first);
    layout->addWidget(second);
    root.resize(400, 900);
    empty->setFixedHeight(500);
    first->setFixedHeight(150);
    second->setFixedHeight(150);
    root.show();
    layout->activate();
    // Equal heights: the walk visits the last child first, and that one stays.
    EXPECT_EQ(findScrollArea(&root), second);
    first->setFixedHeight(200);
    layout->activate();
    EXPECT_EQ(findScrollArea(&root), first);
    auto *inner = new QWidget;
    inner->setFixedHeight(2000);
    empty->setWidget(inner);
    EXPECT_EQ(findScrollArea(&root), empty) << "with a widget it counts";
    EXPECT_EQ(findScrollArea(nullptr), nullptr);

    // The arguments are position, step and maximum, and the result is held between 0 and the
    // maximum: 480 + 80 = 560 becomes 500.
    EXPECT_EQ(scrolled(0, -80, 500), 0);
    EXPECT_EQ(scrolled(480, 80, 500), 500);
    EXPECT_EQ(scrolled(100, 80, 500), 180);
    EXPECT_EQ(scrolled(0, 80, 0), 0) << "shorter content stays at 0";
}

// kill -0 sends no signal and only asks whether the process exists. The loop waits at most 50 ×
// 0.2 s = 10 s and then starts the program even if the old process is still there. $0 is the
// program path, handed to the shell beside the script.
TEST(ShellRules, RelaunchScript) {
    EXPECT_EQ(relaunchScript(4242),
              "for i in $(seq 1 50); do kill -0 4242 2>/dev/null || break; sleep 0.2; done; "
              "exec \"$0\" --relaunched");
}

TEST(ShellRules, TrayRows) {
    QStringList titles;
    for (const MenuRow &row : trayRows())
        titles << (row.isSeparator() ? QStringLiteral("-")
                                     : row.title + (row.shortcut.isEmpty() ? "" : " " + row.shortcut));
    EXPECT_EQ(titles,
              QStringList({"About Pevrix", "-", "Ask Pevrix", "Start / Stop Session", "Show / Hide Pevrix",
                           "New Chat", "-", "History", "Settings\u2026 Ctrl+,", "Run Setup Again\u2026", "-",
                           "Hide Pevrix Ctrl+H", "Quit Pevrix Ctrl+Q"}));
    // A key shown beside a row is the key that runs that row's command in Pevrix's windows.
    for (const MenuRow &row : trayRows()) {
        if (row.shortcut.isEmpty()) continue;
        // Kept in a local so that begin, end and the found iterator belong to one list that
        // outlives them.
        const QList<WindowKey> keys = windowKeys();
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const WindowKey &k) { return k.sequence == row.shortcut; });
        // This has to stop the test: the next line dereferences key, which must not be the end
        // iterator. It also dereferences row.command, so a row with a shortcut needs a command.
        ASSERT_NE(key, keys.end()) << row.title.toStdString();
        EXPECT_EQ(key->command, *row.command) << row.title.toStdString();
    }
}

TEST(ShellRules, TrayIconPixels) {
    for (int size : {16, 22, 32, 64}) {
        const QImage icon = trayIcon(size);
        ASSERT_EQ(icon.size(), QSize(size, size));
        int light = 0, dark = 0, clear = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor c = icon.pixelColor(x, y);
                // Alpha is tested first because the colour of a nearly transparent pixel means
                // nothing. Pixels between the thresholds, such as smoothed edges, count in no
                // group. At size 16 the icon needs more than 16 light, 8 dark and 85 clear pixels.
                if (c.alpha() < 10)
                    ++clear;
                else if (c.alpha() > 200 && c.lightness() > 200)
                    ++light;
                else if (c.alpha() > 150 && c.lightness() < 80)
                    ++dark;
            }
        EXPECT_GT(light, size) << size << ": the mark is light";
        EXPECT_GT(dark, size / 2) << size << ": with a dark outline";
        EXPECT_GT(clear, size * size / 3) << size << ": on transparency";
        EXPECT_LT(icon.pixelColor(0, size - 1).alpha(), 10) << "the corner below the ring is clear";
    }
}

TEST(Entry, Arguments) {
    auto a = Entry::parse({"pevrix", "--snapshot", "/tmp/out dir"});
    EXPECT_EQ(a.snapshot, "/tmp/out dir");
    EXPECT_FALSE(Entry::parse({"pevrix", "--snapshot"}).snapshot) << "a last --snapshot is ignored";
    // Arguments that are no link are passed over, and the first of two links becomes the message.
    a = Entry::parse({"pevrix", "x", "pevrix://auth?code=1&state=2", "pevrix://signin"});
    EXPECT_EQ(a.message, "pevrix://auth?code=1&state=2");
    EXPECT_TRUE(a.hasLink);
    // With no link the message is "reopen", which is why hasLink is needed to tell a bare start
    // from one carrying a link.
    a = Entry::parse({"pevrix", "--relaunched"});
    EXPECT_EQ(a.message, "reopen");
    EXPECT_TRUE(a.relaunched);
    EXPECT_FALSE(a.hasLink);
    EXPECT_FALSE(Entry::parse({"pevrix:x"}).hasLink) << "the program path is no argument";
    // A trailing slash must not change the name, or two starts on one profile would not find each
    // other; different directories must give different names.
    EXPECT_EQ(Entry::instanceName("/a/config"), Entry::instanceName("/a/config/"));
    EXPECT_NE(Entry::instanceName("/a/config"), Entry::instanceName("/b/config"));
}
