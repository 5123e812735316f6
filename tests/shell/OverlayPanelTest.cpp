#include "shell/OverlayPanel.h"

#include <gtest/gtest.h>

using namespace pevrix;

// After a monitor goes away the window manager may leave a sliver of the panel showing: the panel
// stays only where its top bar is whole and 80 px of its width show on one screen.
TEST(OverlayPanel, ReachableWhereItsTopBarShows) {
    const QList<QRect> remaining{{0, 0, 1920, 1080}};
    struct Case {
        const char *what;
        QRect frame;
        bool reachable;
    };
    for (const Case &c : {
             Case{"on the remaining screen", {600, 40, 621, 300}, true},
             {"fully off", {2400, 40, 621, 300}, false},
             {"a 62 px sliver", {1858, 40, 621, 300}, false},
             {"80 px at the right", {1840, 40, 621, 300}, true},
             {"80 px at the left", {-541, 40, 621, 300}, true},
             {"79 px at the left", {-542, 40, 621, 300}, false},
             {"half", {1610, 40, 621, 300}, true},
             {"top bar above the screen", {600, -20, 621, 300}, false},
             {"top bar below the screen", {600, 1050, 621, 300}, false},
             {"only the bottom shows", {600, -250, 621, 300}, false},
         })
        EXPECT_EQ(OverlayPanel::reachable(c.frame, remaining), c.reachable) << c.what;

    // Split across two screens, the top bar must be whole on one of them.
    const QList<QRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    EXPECT_TRUE(OverlayPanel::reachable({1700, 40, 621, 300}, two));
    EXPECT_FALSE(OverlayPanel::reachable({1700, 40, 621, 300}, {}));
}
