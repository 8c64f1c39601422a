// The virtual clock and the recording serial library that the timing and call
// tests of every area stand on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/recording_sio.h"
#include "tests/support/virtual_clock.h"

namespace {

using tdtest::ManualTimer;
using tdtest::RecordingSio;
using tdtest::VirtualClock;

// The tick count is 32 bits wide and wraps to 0 after 0xFFFFFFFF, while now() counts on from 0
// whatever the starting tick. Expected times can therefore be written the same way for each start.
TEST(VirtualClockTest, TickCountStartsWhereToldAndWraps) {
    VirtualClock clock(0xFFFFFFFFu - 119);
    EXPECT_EQ(clock.GetTickCount(), 0xFFFFFFFFu - 119);
    clock.advance(119);
    EXPECT_EQ(clock.GetTickCount(), 0xFFFFFFFFu);
    clock.advance(1);
    EXPECT_EQ(clock.GetTickCount(), 0u);
    EXPECT_EQ(clock.now(), 120u);
}

TEST(VirtualClockTest, TimerTicksOncePerIntervalWhileEnabled) {
    VirtualClock clock;
    ManualTimer t(clock);
    std::vector<std::uint64_t> at;
    auto b = t.Tick.bind([&] { at.push_back(clock.now()); });
    t.setInterval(50);
    clock.advance(200);
    EXPECT_TRUE(at.empty());  // not enabled yet
    t.setEnabled(true);
    clock.advance(175);
    // Counted from the enabling at 200, not from setInterval. The 25 ms left over at 375 are lost
    // when the timer is switched off.
    EXPECT_EQ(at, (std::vector<std::uint64_t>{250, 300, 350}));
    EXPECT_EQ(clock.now(), 375u);
    t.setEnabled(false);
    clock.advance(100);
    EXPECT_EQ(at.size(), 3u);
    // Enabled again: a fresh full interval.
    t.setEnabled(true);
    clock.advance(60);
    EXPECT_EQ(at.back(), 525u);
    // A new interval while enabled starts from now.
    clock.advance(20);  // 555
    // Without the restart the next tick would be due at 575. The new interval runs from 555 to
    // 655, and a tick due exactly at the end of an advance still fires.
    t.setInterval(100);
    clock.advance(100);
    EXPECT_EQ(at.back(), 655u);
    EXPECT_EQ(t.tickCount(), 5);
}

// Three entries are due at 60. x was armed at 0, b re-armed itself at 30 and a at 40, hence the
// order x, b, a.
TEST(VirtualClockTest, DueEntriesFireInTimeThenArmingOrder) {
    VirtualClock clock;
    ManualTimer a(clock), b(clock);
    std::vector<std::string> order;
    auto ba = a.Tick.bind([&] { order.push_back("a@" + std::to_string(clock.now())); });
    auto bb = b.Tick.bind([&] { order.push_back("b@" + std::to_string(clock.now())); });
    b.setInterval(30);
    b.setEnabled(true);
    a.setInterval(20);
    a.setEnabled(true);
    clock.after(60, [&] { order.push_back("x@60"); });
    clock.advance(60);
    EXPECT_EQ(order, (std::vector<std::string>{"a@20", "b@30", "a@40", "x@60", "b@60", "a@60"}));
}

// The timer goes away inside its own second tick, at 20, with 80 ms of the advance still to run.
// Nothing may touch it after that, and the connection b outlives the event it was bound to.
TEST(VirtualClockTest, HandlerMaySwitchOffOrDestroyItsTimer) {
    VirtualClock clock;
    auto t = std::make_unique<ManualTimer>(clock);
    int ticks = 0;
    auto b = t->Tick.bind([&] {
        if (++ticks == 2) t.reset();
    });
    t->setInterval(10);
    t->setEnabled(true);
    clock.advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(t, nullptr);
}

// With no pump step set, pumping leaves the time where it is, so the entry due at 5 stays waiting.
TEST(VirtualClockTest, PumpFiresOnlyWhatIsDueNow) {
    VirtualClock clock;
    int fired = 0;
    clock.after(0, [&] { ++fired; });
    clock.after(5, [&] { ++fired; });
    clock.pump();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(clock.now(), 0u);
    EXPECT_EQ(clock.pumpCount(), 1);
}

TEST(VirtualClockTest, WaitLoopThatPumpsEndsWithAPumpStep) {
    VirtualClock clock;
    // Each pump now moves the clock by 1 ms. Without a step the tick count would stand still and
    // the wait loop below would never end.
    clock.setPumpStep(1);
    ManualTimer t(clock);
    std::vector<std::uint64_t> ticks;
    auto b = t.Tick.bind([&] { ticks.push_back(clock.now()); });
    t.setInterval(50);
    t.setEnabled(true);
    // At 30 a handler waits 100 ms, pumping, as a wait routine does.
    std::uint64_t waitEnded = 0;
    clock.after(30, [&] {
        const std::uint32_t start = clock.GetTickCount();
        while (clock.GetTickCount() - start < 100) clock.pump();
        waitEnded = clock.now();
    });
    // The wait starts at 30 and carries the clock to 130, past the target of 60, so the outer
    // advance must accept a time that is already later.
    clock.advanceTo(60);
    EXPECT_EQ(waitEnded, 130u);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{50, 100}));  // ticks ran inside the wait
    EXPECT_EQ(clock.now(), 130u);  // not set back to 60
    clock.advanceTo(200);
    EXPECT_EQ(ticks, (std::vector<std::uint64_t>{50, 100, 150, 200}));
}

// A second open of a held port is refused, and refused opens are traced like successful ones.
TEST(RecordingSioTest, OpensOnlyTheOpenablePortsOnce) {
    RecordingSio sio;
    sio.openable = {3};
    EXPECT_NE(sio.sio_open(2), 0);
    EXPECT_EQ(sio.sio_open(3), 0);
    EXPECT_NE(sio.sio_open(3), 0);  // held already
    EXPECT_TRUE(sio.isOpen(3));
    sio.sio_close(3);
    EXPECT_FALSE(sio.isOpen(3));
    EXPECT_EQ(sio.trace(),
              (std::vector<std::string>{"sio_open(2)", "sio_open(3)", "sio_open(3)", "sio_close(3)"}));
}

TEST(RecordingSioTest, ReadsFedBytesInChunksOnlyWhileOpen) {
    RecordingSio sio;
    // Bytes fed to a closed port are kept and can be read once it is open.
    sio.feed(1, {1, 2, 3, 4, 5});
    std::uint8_t buf[4] = {};
    EXPECT_LT(sio.sio_read(1, buf, 4), 0);  // closed
    ASSERT_EQ(sio.sio_open(1), 0);
    EXPECT_EQ(sio.sio_read(1, buf, 4), 4);
    EXPECT_EQ(buf[3], 4);
    EXPECT_EQ(sio.sio_read(1, buf, 4), 1);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(sio.sio_read(1, buf, 4), 0);
    // The refused read on the closed port counts too: one refusal, then reads of 4, 1 and 0 bytes.
    EXPECT_EQ(sio.readCalls, 4);
    EXPECT_TRUE(sio.trace().size() == 1);  // reads stay out of the trace
}

// Before any ioctl the rate is 9600. Code 5 then gives 300, the same pairing as in the baud
// tables, and a getbaud function set by the test takes precedence over both.
TEST(RecordingSioTest, GetbaudFollowsTheLastIoctl) {
    RecordingSio sio;
    EXPECT_EQ(sio.sio_getbaud(1), 9600);
    sio.sio_ioctl(1, 5, 3);
    EXPECT_EQ(sio.sio_getbaud(1), 300);
    sio.getbaud = [](int) { return -1; };
    EXPECT_EQ(sio.sio_getbaud(1), -1);
}

}  // namespace
