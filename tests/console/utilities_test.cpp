// The wait routine and the window-on-top routine.
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "console/modontop.h"
#include "console/waits.h"
#include "tests/support/virtual_clock.h"

namespace {

// One wait and its expected outcome. firstTick is where the tick counter starts, while expectedEnd
// counts from 0: a wait of 100 from tick 1000 ends at 100, not 1100.
struct WaitCase {
    std::uint32_t firstTick;
    std::int32_t waitMs;
    std::uint64_t expectedEnd;  // clock time when the wait returns
    int expectedPumps;
};

class WaitTicksTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTicksTest, PumpsUntilTheWaitHasPassed) {
    const WaitCase c = GetParam();
    tdtest::VirtualClock clock(c.firstTick);
    // Each pump moves the clock on by 10, so 105 takes 11 pumps and returns at 110.
    clock.setPumpStep(10);
    bool flag = true;  // has no effect on the wait
    Module1::WaitTicks(clock, clock, c.waitMs, flag);
    EXPECT_EQ(clock.now(), c.expectedEnd);
    EXPECT_EQ(clock.pumpCount(), c.expectedPumps);
}

// The last row starts 31 ticks before the 32-bit counter returns to 0. Its end tick wraps to 69,
// so comparing ticks with the end would return at once; the unsigned difference stays right.
INSTANTIATE_TEST_SUITE_P(Waits, WaitTicksTest,
                         ::testing::Values(WaitCase{1000, 0, 0, 0},              // no wait: no pump
                                           WaitCase{1000, -5, 0, 0},             //
                                           WaitCase{1000, 1, 10, 1},             // at least one pump
                                           WaitCase{1000, 100, 100, 10},         //
                                           WaitCase{1000, 105, 110, 11},         //
                                           WaitCase{0xFFFFFFFFu - 30, 100, 100, 10}));  // across the wrap

struct OnTopCase {
    bool topMost;
    std::int32_t opacity;
    bool clickThrough;
    std::int32_t clamped;
};

class SetFormOnTopTest : public ::testing::TestWithParam<OnTopCase> {};

TEST_P(SetFormOnTopTest, SetsFlagsAndClampsOpacity) {
    const OnTopCase c = GetParam();
    QWidget w;
    // Start from the opposite state so every flag has to change.
    w.setWindowFlag(Qt::WindowStaysOnTopHint, !c.topMost);
    w.setWindowFlag(Qt::WindowTransparentForInput, !c.clickThrough);
    // The routine writes the clamped level back through its argument, so it gets a copy of the
    // const case value: -5 comes back as 0.
    std::int32_t opacity = c.opacity;
    bool clickThrough = c.clickThrough;
    ModOnTop::SetFormOnTop(&w, c.topMost, opacity, clickThrough);
    EXPECT_EQ(opacity, c.clamped);
    EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.topMost);
    EXPECT_EQ(w.windowFlags().testFlag(Qt::WindowTransparentForInput), c.clickThrough);
    // Qt counts opacity from 0.0 to 1.0, so level 128 is expected as 128/255, about 0.502.
    EXPECT_DOUBLE_EQ(w.windowOpacity(), c.clamped / 255.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetFormOnTopTest,
                         ::testing::Values(OnTopCase{true, -5, false, 0}, OnTopCase{false, 300, true, 255},
                                           OnTopCase{true, 128, true, 128}, OnTopCase{false, 255, false, 255}));

TEST(SetFormOnTop, ClickThroughOffLeavesAWindowWithoutItUnchanged) {
    QWidget w;
    w.show();
    const Qt::WindowFlags before = w.windowFlags();
    std::int32_t opacity = 255;
    bool clickThrough = false;
    ModOnTop::SetFormOnTop(&w, false, opacity, clickThrough);
    // Comparing the whole flag set also catches a change to flags other than the two the routine
    // deals with.
    EXPECT_EQ(w.windowFlags(), before);
    EXPECT_TRUE(w.isVisible());
}

// Qt hides a visible window when its flags are changed through setWindowFlag or setWindowFlags, so
// the routine has to leave it shown again afterwards.
TEST(SetFormOnTop, AVisibleWindowStaysVisibleWhenItsFlagsChange) {
    QWidget w;
    w.show();
    std::int32_t opacity = 200;
    bool clickThrough = true;
    ModOnTop::SetFormOnTop(&w, true, opacity, clickThrough);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

}  // namespace
