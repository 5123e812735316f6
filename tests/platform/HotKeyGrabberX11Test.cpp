// Global hot keys on a real X server: presses made with xdotool arrive, a key another program
// holds is refused, NumLock does not matter, a held key fires once, released keys go quiet.
#include "X11Desktop.h"

#include "platform/HotKeyGrabber.h"

#include <QSignalSpy>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace pevrix;
using namespace pevrix::test;

namespace {

// Keys by position, as the grabber takes them, and by keysym, as the other client grabs them.
constexpr const char *kBackslash = "BKSL", *kReturn = "RTRN", *kF7 = "FK07";
constexpr quint32 kBackslashSym = 0x5c, kReturnSym = 0xff0d;
enum { Ask = 1, Listen = 2, Other = 3 };

// Another X client that holds a key grab of its own while it lives.
class OtherClient {
public:
    OtherClient(quint32 keysym, quint16 modifiers)
        : m_c(xcb_connect(nullptr, nullptr))
        , m_modifiers(modifiers) {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        m_key = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        m_ok = !xcb_request_check(m_c, xcb_grab_key_checked(m_c, 1, m_root, modifiers, m_key,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    // Lets go of the grab and waits for the server to have done so: a closed connection's grabs
    // may outlive it for a moment, long enough for the next test's grab to be refused.
    ~OtherClient() {
        if (holdsGrab()) xcb_ungrab_key(m_c, m_key, m_root, m_modifiers);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        xcb_disconnect(m_c);
    }
    bool holdsGrab() const { return m_ok && m_key != 0; }

private:
    xcb_connection_t *m_c;
    quint16 m_modifiers;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_key = 0;
    bool m_ok = false;
};

} // namespace

TEST(HotKeyGrabberX11, PressesOfGrabbedKeysArriveAsEvents) {
    HotKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
    QSignalSpy released(&grabber, &HotKeyGrabber::released);
    ASSERT_EQ(grabber.grab(Ask, kBackslash, HotKeyGrabber::Super), HotKeyGrabber::Result::Grabbed);
    ASSERT_EQ(grabber.grab(Listen, kReturn, HotKeyGrabber::Control), HotKeyGrabber::Result::Grabbed);
    EXPECT_TRUE(grabber.isGrabbed(Ask));
    EXPECT_TRUE(grabber.refused().isEmpty());

    ASSERT_TRUE(xdotool({"key", "super+backslash"}));
    ASSERT_TRUE(waitFor([&] { return released.size() == 1; })) << pressed.size() << " " << released.size();
    ASSERT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0][0].toInt(), Ask);
    EXPECT_EQ(released[0][0].toInt(), Ask);

    ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 2; }));
    EXPECT_EQ(pressed[1][0].toInt(), Listen);

    // A different modifier is not the binding.
    ASSERT_TRUE(xdotool({"key", "alt+Return", "super+backslash"}));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 3; }));
    EXPECT_EQ(pressed[2][0].toInt(), Ask);
}

TEST(HotKeyGrabberX11, NumLockAndCapsLockDoNotMatter) {
    HotKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
    ASSERT_EQ(grabber.grab(Listen, kReturn, HotKeyGrabber::Control), HotKeyGrabber::Result::Grabbed);
    for (const char *lock : {"Num_Lock", "Caps_Lock"}) {
        ASSERT_TRUE(xdotool({"key", lock}));
        ASSERT_TRUE(xdotool({"key", "ctrl+Return"}));
        ASSERT_TRUE(xdotool({"key", lock}));
        EXPECT_TRUE(waitFor([&] { return !pressed.isEmpty(); })) << lock;
        pressed.clear();
    }
}

TEST(HotKeyGrabberX11, AKeyHeldByAnotherProgramIsRefusedForThatBindingOnly) {
    OtherClient other(kReturnSym, XCB_MOD_MASK_CONTROL);
    ASSERT_TRUE(other.holdsGrab());
    HotKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
    EXPECT_EQ(grabber.grab(Listen, kReturn, HotKeyGrabber::Control), HotKeyGrabber::Result::Refused);
    EXPECT_EQ(grabber.grab(Ask, kBackslash, HotKeyGrabber::Super), HotKeyGrabber::Result::Grabbed);
    EXPECT_EQ(grabber.refused(), QList<int>{Listen});
    EXPECT_FALSE(grabber.isGrabbed(Listen));
    // The refused binding left no partial grab behind: its press reaches the other program only.
    ASSERT_TRUE(xdotool({"key", "ctrl+Return", "super+backslash"}));
    ASSERT_TRUE(waitFor([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0][0].toInt(), Ask);
    // Once the other program is gone the binding can be grabbed again.
    EXPECT_EQ(grabber.grab(Other, kF7, 0), HotKeyGrabber::Result::Grabbed);
    for (const char *none : {"ZZZZ", ""})
        EXPECT_EQ(grabber.grab(Ask, none, 0), HotKeyGrabber::Result::NoKey) << none;
}

TEST(HotKeyGrabberX11, ReleasedGrabsStopDelivering) {
    HotKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
    ASSERT_EQ(grabber.grab(Ask, kBackslash, HotKeyGrabber::Super), HotKeyGrabber::Result::Grabbed);
    ASSERT_EQ(grabber.grab(Listen, kReturn, HotKeyGrabber::Control), HotKeyGrabber::Result::Grabbed);
    grabber.release(Ask);
    EXPECT_FALSE(grabber.isGrabbed(Ask));
    // Events arrive in order: once Listen's press is here, Ask's would have been too.
    ASSERT_TRUE(xdotool({"key", "super+backslash", "ctrl+Return"}));
    ASSERT_TRUE(waitFor([&] { return !pressed.isEmpty(); }));
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(pressed[0][0].toInt(), Listen);
    // Another client can take a released key.
    OtherClient other(kBackslashSym, XCB_MOD_MASK_4);
    EXPECT_TRUE(other.holdsGrab());
    grabber.releaseAll();
    OtherClient third(kReturnSym, XCB_MOD_MASK_CONTROL);
    EXPECT_TRUE(third.holdsGrab());
}

TEST(HotKeyGrabberX11, AHeldKeyFiresOnce) {
    HotKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
    QSignalSpy released(&grabber, &HotKeyGrabber::released);
    ASSERT_EQ(grabber.grab(Other, kF7, 0), HotKeyGrabber::Result::Grabbed);
    ASSERT_TRUE(xdotool({"keydown", "F7"}));
    ASSERT_TRUE(waitFor([&] { return !pressed.isEmpty(); }));
    waitFor([] { return false; }, 1200); // past the server's auto-repeat delay
    ASSERT_TRUE(xdotool({"keyup", "F7"}));
    ASSERT_TRUE(waitFor([&] { return !released.isEmpty(); }));
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(released.size(), 1);
}

// With a window of the program focused, the release of a hot key goes to that window; the key
// must not stay marked as held, or the next binding on the same key would be taken for a repeat.
TEST(HotKeyGrabberX11, TwoBindingsOfOneKeyFireInTurnWhileOurWindowHasTheFocus) {
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                        [&] { return describeWindow(&window); }));
    ASSERT_TRUE(xdotool({"windowactivate", QString::number(window.winId())}));
    ASSERT_TRUE(waitFor([&] { return Ewmh::activeWindow() == Ewmh::WindowId(window.winId()); },
                        [&] { return describeWindow(&window); }));
    HotKeyGrabber grabber;
    QSignalSpy pressed(&grabber, &HotKeyGrabber::pressed);
    QSignalSpy released(&grabber, &HotKeyGrabber::released);
    ASSERT_EQ(grabber.grab(Ask, kBackslash, HotKeyGrabber::Super), HotKeyGrabber::Result::Grabbed);
    ASSERT_EQ(grabber.grab(Listen, kBackslash, HotKeyGrabber::Super | HotKeyGrabber::Shift),
              HotKeyGrabber::Result::Grabbed);
    ASSERT_TRUE(xdotool({"key", "super+backslash"}));
    ASSERT_TRUE(waitFor([&] { return released.size() == 1; })) << pressed.size() << " " << released.size();
    ASSERT_TRUE(xdotool({"key", "shift+super+backslash"}));
    ASSERT_TRUE(waitFor([&] { return pressed.size() == 2; })) << pressed.size() << " " << released.size();
    EXPECT_EQ(pressed[0][0].toInt(), Ask);
    EXPECT_EQ(pressed[1][0].toInt(), Listen);
}
