// The picker's rule for a finished drag, and its calls when nothing is open.
#include "capture/AreaPicker.h"
#include "TempHome.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"

#include <gtest/gtest.h>

using namespace pevrix;

// A drag has to be wider and higher than 20 points: 21 by 21 is kept, but 20 by 300 and 300 by 20
// each fail on one side. The default rectangle, 0 by 0, gives no area either.
TEST(AreaPicker, OnlyDragsLargerThan20By20PointsCount) {
    struct Case {
        QRectF drag;
        bool kept;
    };
    for (const Case &c : {Case{{100, 200, 300, 200}, true}, Case{{0, 0, 21, 21}, true},
                          Case{{0, 0, 20, 300}, false}, Case{{0, 0, 300, 20}, false}, Case{{}, false}})
        EXPECT_EQ(AreaPicker::pickedArea(c.drag).has_value(), c.kept)
            << c.drag.width() << "x" << c.drag.height();
}

TEST(AreaPicker, CancelWithNothingOpenStoresAndCallsNothing) {
    test::TempHome home;
    PreferencesStore prefs(Paths::fromEnvironment().preferencesFile());
    AreaPicker picker(prefs);
    int picked = 0;
    picker.onPicked = [&] { ++picked; };
    picker.cancel();
    // Cancelling again is allowed and changes nothing.
    picker.cancel();
    EXPECT_TRUE(picker.windows().isEmpty());
    EXPECT_EQ(picked, 0);
    // Nothing was written to the store, so the setting still reads as its default.
    EXPECT_EQ(AppSettings(prefs).captureArea(), "screen");
    EXPECT_FALSE(AppSettings(prefs).captureRegion());
}
