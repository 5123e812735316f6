// The setup's step machine on a hand-moved clock.
#include "OnboardingFixture.h"
#include "store/AppSettings.h"

#include <QSignalSpy>
#include <functional>
#include <vector>

namespace pevrix {
namespace {

using Step = OnboardingModel::Step;
using test::OnboardingTest;

// One input of a table row. The time counts from the row's start, not from the input before it, so
// a row lists its inputs in rising order: 0 then 300 means the second one comes 300 ms into the
// row.
struct Timed {
    qint64 at;
    std::function<void(OnboardingModel &)> act;
};
// A page change as the test saw it, timed from the row's start. The defaulted comparison lets
// whole vectors go to EXPECT_EQ, so an extra, missing or late change fails the row.
struct StepAt {
    qint64 at;
    Step step;
    bool operator==(const StepAt &) const = default;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as StepAt. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const StepAt &s, std::ostream *os) {
    *os << "(" << s.at << " ms, step " << int(s.step) << ")";
}

// Together with event below this covers two ways into the model: demo takes a hot key action,
// handle takes an event by name. The action is captured by value because the lambda is kept in the
// table long after this call returns.
auto press(HotKeyAction a) {
    return [a](OnboardingModel &m) { m.demo(a); };
}
// The lambda keeps the pointer and not the text, so the name has to outlive the table; the string
// literals used here do.
auto event(const char *name) {
    return [name](OnboardingModel &m) { m.handle(QString::fromLatin1(name)); };
}
void skip(OnboardingModel &m) {
    m.next();
}

// (page, timed events) → (page changes with their times, completed pages).
TEST_F(OnboardingTest, PagesAdvanceOnceAfterTheirEvent) {
    struct Case {
        const char *name;
        Step start;
        std::vector<Timed> events;
        std::vector<StepAt> steps;
        std::set<Step> completed;
    };
    // A completing event starts a wait of 700 ms before the page turns, so an event at 50 turns it
    // at 750. A second event does not restart the wait: asks at 0 and 100 still turn at 700. A
    // skip at 300 turns the page at once, and no second turn follows at 700. An event that belongs
    // to another page neither completes nor turns anything. In the last row the page is already
    // completed when it is opened again at 800, so the ask at 900 brings no turn at 1600.
    const std::vector<Case> cases{
        {"two asks 0.1 s apart",
         Step::Ask,
         {{0, press(HotKeyAction::ask)}, {100, event("ask")}},
         {{700, Step::Hide}},
         {Step::Ask}},
        {"real ask event", Step::Ask, {{50, event("ask")}}, {{750, Step::Hide}}, {Step::Ask}},
        {"skip 0.3 s after completing",
         Step::Ask,
         {{0, event("ask")}, {300, skip}},
         {{300, Step::Hide}},
         {Step::Ask}},
        {"ask on the hide page", Step::Hide, {{0, event("ask")}, {10, press(HotKeyAction::ask)}}, {}, {}},
        {"toggle twice",
         Step::Hide,
         {{0, press(HotKeyAction::toggle)}, {100, press(HotKeyAction::toggle)}},
         {{700, Step::Move}},
         {Step::Hide}},
        {"a move completes on the first press",
         Step::Move,
         {{0, press(HotKeyAction::moveLeft)}, {100, press(HotKeyAction::moveRight)}},
         {{700, Step::Listen}},
         {Step::Move}},
        {"listen", Step::Listen, {{0, press(HotKeyAction::listen)}}, {{700, Step::Notes}}, {Step::Listen}},
        {"eye while already on (the default)",
         Step::Undetectable,
         {{0, event("eye")}},
         {},
         {Step::Undetectable}},
        {"unknown names and other pages' events",
         Step::Listen,
         {{0, event("newChat")}, {0, event("ask")}, {0, event("eye")}, {0, event("Listen")}},
         {},
         {}},
        {"hot keys that play nothing",
         Step::Ask,
         {{0, press(HotKeyAction::newChat)},
          {0, press(HotKeyAction::settings)},
          {0, press(HotKeyAction::scrollUp)},
          {0, press(HotKeyAction::scrollDown)}},
         {},
         {}},
        {"a page completed earlier stays completed",
         Step::Ask,
         {{0, event("ask")}, {800, [](OnboardingModel &m) { m.setStep(Step::Ask); }}, {900, event("ask")}},
         {{700, Step::Hide}, {800, Step::Ask}},
         {Step::Ask}},
    };
    for (const Case &c : cases) {
        resetModel();
        OnboardingModel &m = model();
        // Set before the connection below, so the jump to the starting page is not recorded as a
        // change.
        m.setStep(c.start);
        const qint64 start = clock.monotonicMs();
        std::vector<StepAt> steps;
        QObject::connect(&m, &OnboardingModel::stepChanged, &m, [&] {
            steps.push_back({clock.monotonicMs() - start, m.step()});
        });
        for (const Timed &e : c.events) {
            // advance takes a span, so the target time is turned into the distance from the
            // current reading. Moving from 0 to 800 in the last row passes the turn due at 700,
            // and the handler still records 700, because the clock reads the due time while the
            // turn runs.
            clock.advance(start + e.at - clock.monotonicMs());
            e.act(m);
        }
        // Runs on to 3000 ms, well past the 700 ms wait after the last input, so a turn that must
        // not happen would still show up in the list.
        clock.advance(start + 3000 - clock.monotonicMs());
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_EQ(m.completed(), c.completed) << c.name;
    }
}

TEST_F(OnboardingTest, DemoStateFollowsThePresses) {
    OnboardingModel &m = model();
    m.setStep(Step::Move);
    std::vector<qreal> widths, heights;
    // A press moves the card by 40. Sideways it stops at 80, so the third and fourth press change
    // nothing; upwards it stops at 160, which the fourth press reaches.
    for (int i = 0; i < 4; ++i) {
        m.demo(HotKeyAction::moveRight);
        widths.push_back(m.demoOffset().x());
    }
    for (int i = 0; i < 5; ++i) {
        m.demo(HotKeyAction::moveUp);
        heights.push_back(m.demoOffset().y());
    }
    EXPECT_EQ(widths, (std::vector<qreal>{40, 80, 80, 80}));
    EXPECT_EQ(heights, (std::vector<qreal>{-40, -80, -120, -160, -160}));
    // Ten presses are more than the way across needs: 80 to -80 takes four and -160 to 160 takes
    // eight. The surplus shows that the opposite limits hold as well.
    for (int i = 0; i < 10; ++i)
        m.demo(HotKeyAction::moveLeft);
    for (int i = 0; i < 10; ++i)
        m.demo(HotKeyAction::moveDown);
    EXPECT_EQ(m.demoOffset(), QPointF(-80, 160));

    // Nothing else touches the demo state; the next page resets place and visibility only.
    m.demo(HotKeyAction::toggle);
    m.demo(HotKeyAction::listen);
    m.demo(HotKeyAction::ask);
    // Attached after the presses that do change the state, so the count covers just the four
    // actions in the loop below.
    QSignalSpy changed(&m, &OnboardingModel::changed);
    for (HotKeyAction a :
         {HotKeyAction::newChat, HotKeyAction::settings, HotKeyAction::scrollUp, HotKeyAction::scrollDown})
        m.demo(a);
    EXPECT_EQ(changed.count(), 0);
    // Passes the 700 ms wait that the first arrow press started on the Move page; the later
    // presses did not put it off.
    clock.advance(1000);
    ASSERT_EQ(m.step(), Step::Listen);
    EXPECT_EQ(m.demoOffset(), QPointF());
    EXPECT_FALSE(m.demoHidden());
    EXPECT_TRUE(m.demoAnswered());
    EXPECT_TRUE(m.demoListening());
    EXPECT_EQ(m.demoMotion(), OnboardingModel::Motion::Reset);
}

// Each arrow stays lit for its own 0.25 s: an older press's reset never clears a newer one.
TEST_F(OnboardingTest, TheLitArrowClearsOnlyItself) {
    OnboardingModel &m = model();
    m.setStep(Step::Move);
    m.demo(HotKeyAction::moveLeft);
    clock.advance(100);
    m.demo(HotKeyAction::moveRight);
    clock.advance(200); // the first press's reset is past
    EXPECT_EQ(m.lastArrow(), std::optional<HotKeyAction>(HotKeyAction::moveRight));
    // Now exactly 250 ms after the second press: the light is already out at the limit itself.
    clock.advance(50);
    EXPECT_EQ(m.lastArrow(), std::nullopt);

    // The same arrow twice. Comparing the lit action with the expiring one could not tell these
    // presses apart, so the reset has to belong to its press and not to its direction.
    m.demo(HotKeyAction::moveUp);
    clock.advance(200);
    m.demo(HotKeyAction::moveUp);
    clock.advance(100); // 0.3 s after the first, 0.1 s after the second
    EXPECT_EQ(m.lastArrow(), std::optional<HotKeyAction>(HotKeyAction::moveUp));
    clock.advance(150);
    EXPECT_EQ(m.lastArrow(), std::nullopt);
}

TEST_F(OnboardingTest, TheEyeWritesThePreferenceAndCompletesOnlyWhenTurnedOn) {
    OnboardingModel &m = model();
    ASSERT_TRUE(m.demoUndetectable()); // the default
    int calls = 0;
    // Reads the stored value inside the handler, so the preference must be written, and the model
    // must agree with it, before the signal goes out.
    QObject::connect(&m, &OnboardingModel::demoUndetectableChanged, &m, [&] {
        ++calls;
        EXPECT_EQ(AppSettings(prefs).hideFromScreenShare(), m.demoUndetectable());
    });
    m.setStep(Step::Undetectable);
    m.toggleUndetectable();
    EXPECT_FALSE(AppSettings(prefs).hideFromScreenShare());
    EXPECT_EQ(calls, 1);
    // Turning the setting off completes nothing and so starts no wait: the page is still there
    // after 1000 ms.
    clock.advance(1000);
    EXPECT_EQ(m.step(), Step::Undetectable);
    EXPECT_TRUE(m.completed().empty());

    m.toggleUndetectable();
    EXPECT_TRUE(AppSettings(prefs).hideFromScreenShare());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(m.isCompleted(Step::Undetectable));

    // A change made elsewhere shows at once, and a new model reads it too.
    AppSettings(prefs).setHideFromScreenShare(false);
    EXPECT_FALSE(m.demoUndetectable());
    EXPECT_EQ(calls, 3);
    resetModel();
    EXPECT_FALSE(model().demoUndetectable());
}

TEST_F(OnboardingTest, TheLastPageFinishesOnce) {
    OnboardingModel &m = model();
    int finishes = 0;
    // The checks sit in the callback because the order matters: by the time it runs, the onboarded
    // flag is stored and the poll has stopped.
    m.onFinish = [&] {
        ++finishes;
        EXPECT_TRUE(AppSettings(prefs).onboarded());
        EXPECT_FALSE(m.polling());
    };
    m.setStep(Step::Done);
    EXPECT_FALSE(AppSettings(prefs).onboarded());
    // The first call finishes the setup. The second next and the direct finish find it finished
    // and must not run the callback again.
    m.next();
    m.next();
    m.finish();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(m.step(), Step::Done);

    // "Skip setup" on the permissions page stops the poll as it finishes.
    resetModel();
    OnboardingModel &again = model();
    again.next();
    ASSERT_TRUE(again.polling());
    again.finish();
    EXPECT_FALSE(again.polling());
}

TEST_F(OnboardingTest, ThePollProbesOnlyOnThePermissionsPage) {
    probed(false);
    OnboardingModel &m = model();
    clock.advance(3000);
    EXPECT_EQ(probes.load(), 0); // the welcome page asks nothing

    m.next();
    ASSERT_EQ(m.step(), Step::Permissions);
    // Keeps the probe under way until release.release() below, so that clock ticks can fall while
    // it is still running.
    hold = true;
    clock.advance(1000);
    // The hand-moved clock starts the probe, but the probe itself runs in real time, so its count
    // and its end have to be waited for.
    EXPECT_TRUE(test::waitFor([&] { return probes.load() == 1; }));
    mic = true;
    clock.advance(2000); // the probe still runs: these ticks ask nothing more
    release.release();
    ASSERT_TRUE(test::waitFor([&] { return !access.probing(); }));
    EXPECT_EQ(probes.load(), 1);
    EXPECT_TRUE(m.micOK()); // the switch turns on by itself
    hold = false;
    clock.advance(1000);
    ASSERT_TRUE(test::waitFor([&] { return !access.probing(); }));
    EXPECT_EQ(probes.load(), 2);

    m.next();
    clock.advance(5000);
    EXPECT_EQ(probes.load(), 2);
    EXPECT_FALSE(m.polling());
}

// Nothing to grant here: the requests ask the sound server again and open nothing.
TEST_F(OnboardingTest, RequestsProbeAndOpenNothing) {
    probed(true);
    OnboardingModel &m = model();
    EXPECT_TRUE(m.micOK());     // the launch's answer, read at once
    EXPECT_FALSE(m.screenOK()); // offscreen is no X11 session
    m.setStep(Step::Permissions);
    m.requestScreen();
    m.requestScreen();
    EXPECT_EQ(probes.load(), 0);
    // Differs from the launch's answer, so micOK turning false proves that the result of the new
    // probe arrived.
    mic = false;
    m.requestMic();
    ASSERT_TRUE(test::waitFor([&] { return !access.probing(); }));
    EXPECT_EQ(probes.load(), 1);
    EXPECT_FALSE(m.micOK());
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_EQ(m.step(), Step::Permissions);
}

TEST_F(OnboardingTest, ShortcutsThatCannotFireAreReported) {
    OnboardingModel &m = model();
    // Offscreen is no X11 session: no waiting page's shortcut can fire.
    for (Step s : {Step::Ask, Step::Hide, Step::Move, Step::Listen})
        EXPECT_FALSE(m.shortcutAvailable(s)) << int(s);
    EXPECT_TRUE(m.shortcutAvailable(Step::Undetectable)); // a click, not a shortcut
    EXPECT_TRUE(m.shortcutAvailable(Step::Notes));
}

} // namespace
} // namespace pevrix
