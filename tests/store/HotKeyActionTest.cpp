/*
 * Pins the order and the raw strings of the hot key actions, and checks that turning a raw string
 * back into an action accepts exact matches only.
 */
#include "store/HotKeyAction.h"

#include <gtest/gtest.h>

using namespace pevrix;

TEST(HotKeyAction, CasesInOrderWithRawValues) {
    const char *raws[] = {"toggle",   "ask",      "newChat",   "settings", "listen",    "moveUp",
                          "moveDown", "moveLeft", "moveRight", "scrollUp", "scrollDown"};
    const auto &all = HotKeyAction::allCases();
    // Must stop the test on a mismatch, because the loop indexes `raws` by the size of `all`.
    ASSERT_EQ(all.size(), std::size(raws));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), raws[i]);
        EXPECT_EQ(HotKeyAction::fromRaw(raws[i]), all[i]);
        EXPECT_FALSE(all[i].title().isEmpty());
        EXPECT_FALSE(all[i].icon().isEmpty());
    }
    EXPECT_EQ(HotKeyAction(HotKeyAction::listen).title(), "Start or stop a Pevrix session");
    EXPECT_EQ(HotKeyAction(HotKeyAction::scrollDown).icon(), "arrow.down.to.line");
}

TEST(HotKeyAction, FromRawIsExact) {
    // Case, surrounding spaces, a trailing newline and the empty string all count as differences.
    for (const char *raw : {"", "Toggle", "toggle ", " ask", "newchat", "move_up", "settings\n"})
        EXPECT_FALSE(HotKeyAction::fromRaw(raw)) << raw;
}
