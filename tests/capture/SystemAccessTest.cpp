/*
 * Checks how a session is classified from three strings, and how SystemAccess gathers its answers
 * in the background while readers go on. Probing is asynchronous: a test calls probe(), waits
 * until probing() is false, and then reads the final answers.
 */
#include "capture/SystemAccess.h"

#include "FakeClock.h"
#include "TempHome.h"
#include "WaitFor.h"
#include "capture/CalendarService.h"
#include "platform/CalendarFiles.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "platform/SessionKind.h"
#include "platform/UrlOpener.h"

#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace pevrix {
namespace {

TEST(SessionKind, OnlyAPlainX11SessionIsX11) {
    struct Case {
        const char *platform, *sessionType, *waylandDisplay;
        SessionKind kind;
    };
    // The platform name alone does not settle it: with xcb, a wayland session type or a non-empty
    // display name gives XWayland, while tty or an empty type still gives X11. Under offscreen,
    // even a session type of x11 gives Other.
    for (const auto &c :
         {Case{"xcb", "x11", "", SessionKind::X11}, Case{"xcb", "", "", SessionKind::X11},
          Case{"xcb", "tty", "", SessionKind::X11}, Case{"xcb", "wayland", "", SessionKind::XWayland},
          Case{"xcb", "", "wayland-0", SessionKind::XWayland},
          Case{"wayland", "wayland", "wayland-0", SessionKind::Wayland},
          Case{"wayland-egl", "wayland", "wayland-0", SessionKind::Wayland},
          Case{"offscreen", "x11", "", SessionKind::Other}, Case{"minimal", "", "", SessionKind::Other}})
        EXPECT_EQ(sessionKind(c.platform, c.sessionType, c.waylandDisplay), c.kind)
            << c.platform << " " << c.sessionType << " " << c.waylandDisplay;
}

class SystemAccessTest : public test::TempHomeTest {
protected:
    test::FakeClock clock{QDateTime::currentDateTime()};
    Notifier notifier{clock};
    CalendarFiles files{Paths::fromEnvironment()};
    RecordingUrlOpener opener;
    PreferencesStore prefs{Paths::fromEnvironment().preferencesFile()};
    // Members are built in declaration order and calendar is handed the five above it, so it must
    // stay last.
    CalendarService calendar{files, notifier, clock, opener, prefs};
};

// Probes run one at a time on a worker; a probe asked for meanwhile runs once after it, and the
// last answer stays readable throughout.
TEST_F(SystemAccessTest, ProbesRunOneAtATimeAndKeepTheLastAnswer) {
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::atomic<int> running = 0, most = 0, calls = 0;
    SystemAccess access(calendar, [&] {
        const int now = ++running;
        // Counted on entry, so two overlapping probes would leave 2 in most.
        most = std::max(most.load(), now);
        const int call = ++calls;
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
        --running;
        SystemAccess::Probe probe;
        // Only the second run finds an input, so microphone() turning true at the end shows that
        // its answer replaced the first.
        if (call == 2) probe.inputs = {{7, "mic", "Mic"}};
        probe.defaultInput = probe.inputs.value(0);
        return probe;
    });
    EXPECT_FALSE(access.probed());
    EXPECT_FALSE(access.microphone());
    QSignalSpy changed(&access, &SystemAccess::changed);
    access.probe();
    // The first run is held by release, so these two requests fold into one further run: calls
    // ends at 2, not 3.
    access.probe();
    access.probe();
    EXPECT_TRUE(access.probing());
    EXPECT_FALSE(access.microphone()); // readers never wait
    {
        // Set under the mutex, so the worker cannot miss the wake between testing release and
        // going to sleep. It stays true, so the second run passes straight through.
        std::lock_guard lock(mutex);
        release = true;
    }
    wake.notify_all();
    ASSERT_TRUE(test::waitFor([&] { return !access.probing(); }));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(access.microphone());
    EXPECT_EQ(access.defaultInput()->uid, "mic");
}

TEST_F(SystemAccessTest, OffscreenWithoutASoundServerNothingIsAllowed) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + home.root().toUtf8() + "/no-sound-server");
    SystemAccess access(calendar);
    access.probe();
    // Kept in a variable because a failing ASSERT returns at once, which would skip putting
    // PULSE_SERVER back.
    const bool answered = test::waitFor([&] { return !access.probing(); }, 30000);
    qputenv("PULSE_SERVER", saved);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(access.screen());
    EXPECT_FALSE(access.microphone());
    EXPECT_TRUE(access.inputs().isEmpty());
    EXPECT_FALSE(access.calendar());
}

} // namespace
} // namespace pevrix
