// cComm's 50 ms poll on the virtual clock: bursts, OnComm timing, GetData.
#include "serial/ccomm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "tests/support/recording_sio.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr std::uint32_t kTop = 0xFFFFFFFFu;

class PollFixture {
protected:
    explicit PollFixture(std::uint32_t firstTick = 0) : clock(firstTick) {
        comm = std::make_unique<cComm>(sio, clock);
        comm->InitObject(timer);
        binding = comm->OnComm.bind([this] { onComm.push_back(clock.now()); });
    }

    // Bytes that arrive on the port at clock time t (between two polls).
    void arriveAt(std::uint64_t t, const td::ByteFrame& bytes, int port = 1) {
        clock.after(t - clock.now(), [this, port, bytes] { sio.feed(port, bytes); });
    }

    tdtest::VirtualClock clock;
    tdtest::ManualTimer timer{clock};
    tdtest::RecordingSio sio;
    std::unique_ptr<cComm> comm;
    td::Connection binding;
    std::vector<std::uint64_t> onComm;  // clock times of OnComm
};

class Poll : public PollFixture, public ::testing::Test {};

// Polls at 50, 100, 150 ... after an open at 0.
class BurstTiming : public PollFixture, public ::testing::TestWithParam<std::uint32_t> {
protected:
    BurstTiming() : PollFixture(GetParam()) {}
};

TEST_P(BurstTiming, TwoReceivingPollsThenSilenceGiveOneOnComm) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    arriveAt(40, {0x01, 0x03, 0x0A});
    arriveAt(90, {0x00, 0x01, 0x02});
    clock.advanceTo(249);
    EXPECT_TRUE(onComm.empty());  // 200 is exactly 100 ms after the poll at 100
    clock.advanceTo(1000);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{250}));
    EXPECT_EQ(comm->DataLen(), 6);
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x01, 0x03, 0x0A, 0x00, 0x01, 0x02}));
}

// Started at 0, 120 ms below 2^32 (the wrap falls inside the burst), so that
// the second receiving poll reads 0xFFFFFFFF, and so that the wrap comes in the
// silence.
INSTANTIATE_TEST_SUITE_P(Starts, BurstTiming,
                         ::testing::Values(0u, kTop - 119u, kTop - 100u, kTop - 220u, kTop));

struct GapCase {
    std::uint64_t gap;  // between the two receiving polls
    std::vector<std::uint64_t> events;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << "gap " << c.gap << " ms"; }

class BurstGap : public Poll, public ::testing::WithParamInterface<GapCase> {};

TEST_P(BurstGap, MoreThan100MsBetweenReceivingPollsSplitsTheReply) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    arriveAt(40, {0xAA});
    arriveAt(40 + GetParam().gap, {0xBB});
    clock.advanceTo(2000);
    EXPECT_EQ(onComm, GetParam().events);
}

// The gap of 150 ms stays one burst: the poll in between finds exactly 100.
INSTANTIATE_TEST_SUITE_P(Gaps, BurstGap,
                         ::testing::Values(GapCase{50, {250}}, GapCase{100, {300}}, GapCase{150, {350}},
                                           GapCase{200, {200, 400}}, GapCase{500, {200, 700}}));

TEST_F(Poll, PauseInsideAReplyGivesTwoBursts) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    int taken = 0;
    td::ByteFrame first, second;
    auto take = comm->OnComm.bind([&] { (taken++ == 0 ? first : second) = comm->GetData(); });
    arriveAt(40, {0x01, 0x03});
    arriveAt(240, {0x04, 0x05});
    clock.advanceTo(1000);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{200, 400}));
    EXPECT_EQ(first, (td::ByteFrame{0x01, 0x03}));
    EXPECT_EQ(second, (td::ByteFrame{0x04, 0x05}));
}

TEST_F(Poll, ReadsTheStoredPortWithTheWholeChunk) {
    ASSERT_EQ(comm->OpenComm(4, 9600, 0, 0), 0);
    sio.recordReads = true;
    sio.clearTrace();
    clock.advanceTo(100);
    EXPECT_EQ(sio.trace(), (std::vector<std::string>{"sio_read(4,1024)", "sio_read(4,1024)"}));
}

TEST_F(Poll, CloseDuringABurstStillEndsItAndKeepsTheBytes) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    arriveAt(40, {0x01, 0x03, 0x02});
    clock.after(60, [this] { comm->CloseComm(); });
    arriveAt(80, {0x99});  // waiting on a closed port: never read
    clock.advanceTo(1000);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{200}));
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(comm->DataLen(), 3);

    // The bytes survive a new open too.
    ASSERT_EQ(comm->OpenComm(2, 9600, 0, 0), 0);
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x01, 0x03, 0x02}));
}

TEST_F(Poll, BurstPendingWhenAnOpenFailsEndsAfterTheNextOpen) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    arriveAt(40, {0x42});
    clock.after(60, [this] {
        comm->CloseComm();
        sio.openResult = td::SIO_BUSY;
        EXPECT_EQ(comm->OpenComm(1, 9600, 0, 0), 1);
        sio.openResult = 0;
    });
    clock.advanceTo(500);
    EXPECT_TRUE(onComm.empty());
    EXPECT_FALSE(timer.enabled());

    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    clock.advanceTo(549);
    EXPECT_TRUE(onComm.empty());
    clock.advanceTo(1000);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{550}));
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x42}));
}

TEST_F(Poll, GetDataWithNothingCollectedGivesTheFirstByte) {
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x00}));

    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    arriveAt(40, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70});
    clock.advanceTo(300);
    ASSERT_EQ(onComm.size(), 1u);
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}));
    EXPECT_EQ(comm->DataLen(), 0);
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x10}));

    // The next burst is stored from index 0, over the old bytes.
    arriveAt(340, {0xA1, 0xA2});
    clock.advanceTo(600);
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0xA1, 0xA2}));
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0xA1}));
}

TEST_F(Poll, BytesBeyondTheCollectionAreDroppedUntilGetData) {
    td::ByteFrame flood(30000);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    arriveAt(40, flood);
    // 30 polls of up to 1024 bytes drain it (50 .. 1500), then the silence.
    clock.advanceTo(3000);
    EXPECT_EQ(onComm, (std::vector<std::uint64_t>{1650}));
    EXPECT_EQ(comm->DataLen(), cComm::kCollectionSize);

    const td::ByteFrame got = comm->GetData();
    EXPECT_EQ(got, td::ByteFrame(flood.begin(), flood.begin() + cComm::kCollectionSize));
    EXPECT_EQ(comm->DataLen(), 0);

    arriveAt(3040, {0x05, 0x06, 0x07});
    clock.advanceTo(4000);
    EXPECT_EQ(onComm.size(), 2u);
    EXPECT_EQ(comm->GetData(), (td::ByteFrame{0x05, 0x06, 0x07}));
}

// A holder that lets pending events run inside its OnComm handler (the bus
// scanner pumps) may see further polls there: the burst has ended already, so
// they raise no second notice, and bytes they read start a new burst.
TEST_F(Poll, PollsRunInsideOnCommSeeTheBurstEnded) {
    struct Case {
        const char* name;
        int pollsInside;                  // polls the handler lets run
        std::vector<std::uint64_t> more;  // arrival times of further bytes
        std::vector<std::uint64_t> events;
    };
    const Case cases[] = {
        {"one poll", 1, {}, {200}},
        {"three polls", 3, {}, {200}},
        // Read by the poll at 250, inside the handler: a burst of its own.
        {"bytes read inside", 1, {240}, {200, 400}},
        {"bytes read inside, more after", 3, {240, 330}, {200, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tdtest::VirtualClock vclock;
        tdtest::ManualTimer vtimer(vclock);
        tdtest::RecordingSio vsio;
        cComm vcomm(vsio, vclock);
        vcomm.InitObject(vtimer);
        vclock.setPumpStep(50);  // each pump lets the next poll run
        std::vector<std::uint64_t> events;
        int depth = 0;
        int deepest = 0;
        auto pumping = vcomm.OnComm.bind([&] {
            ++depth;
            if (depth > deepest) deepest = depth;
            events.push_back(vclock.now());
            // Only the outermost first notice pumps, so a fault cannot recurse.
            if (depth == 1 && events.size() == 1) {
                for (int i = 0; i < c.pollsInside; ++i) vclock.pump();
            }
            --depth;
        });
        ASSERT_EQ(vcomm.OpenComm(1, 9600, 0, 0), 0);
        vclock.after(40, [&vsio] { vsio.feed(1, {0x01, 0x03}); });
        for (std::uint64_t t : c.more) {
            vclock.after(t, [&vsio] { vsio.feed(1, {0x55}); });
        }
        vclock.advanceTo(1000);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(deepest, 1);
        EXPECT_EQ(vcomm.DataLen(), static_cast<std::int32_t>(2 + c.more.size()));
    }
}

TEST_F(Poll, HolderMayReleaseTheObjectInsideOnComm) {
    ASSERT_EQ(comm->OpenComm(3, 9600, 0, 0), 0);
    td::ByteFrame got;
    auto release = comm->OnComm.bind([&] {
        got = comm->GetData();
        comm.reset();
    });
    arriveAt(40, {0x01, 0x02}, 3);
    sio.clearTrace();
    clock.advanceTo(1000);
    EXPECT_EQ(comm, nullptr);
    EXPECT_EQ(got, (td::ByteFrame{0x01, 0x02}));
    EXPECT_EQ(sio.trace(), (std::vector<std::string>{"sio_close(3)"}));
    EXPECT_FALSE(timer.enabled());
}

TEST_F(Poll, HolderMayReleaseTheObjectInsideOnSend) {
    auto release = comm->OnSend.bind([&](td::ByteFrame&) { comm.reset(); });
    td::ByteFrame frame{0x01};
    comm->SendData(frame);
    EXPECT_EQ(comm, nullptr);
    EXPECT_EQ(sio.trace().back(), "sio_close(1)");
}

}  // namespace
