// cComm against the recording serial library: which routines it calls, with
// which arguments and in which order.
#include "serial/ccomm.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/recording_sio.h"
#include "tests/support/virtual_clock.h"

namespace {

using Trace = std::vector<std::string>;

class CommCalls : public ::testing::Test {
protected:
    void SetUp() override {
        comm = std::make_unique<cComm>(sio, clock);
        comm->InitObject(timer);
    }

    tdtest::VirtualClock clock;
    tdtest::ManualTimer timer{clock};
    tdtest::RecordingSio sio;
    std::unique_ptr<cComm> comm;
};

TEST_F(CommCalls, ConstructionAndInitObjectCallNoRoutine) {
    tdtest::ManualTimer other(clock);
    other.setInterval(300);
    other.setEnabled(true);
    cComm fresh(sio, clock);
    EXPECT_TRUE(sio.trace().empty());
    fresh.InitObject(other);
    EXPECT_TRUE(sio.trace().empty());
    EXPECT_FALSE(other.enabled());
    EXPECT_EQ(other.interval(), 50);
    EXPECT_FALSE(fresh.PortOpen());
    EXPECT_EQ(fresh.DataLen(), 0);
}

TEST_F(CommCalls, OpenAt9600OneStopNoParity) {
    EXPECT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    EXPECT_EQ(sio.trace(), (Trace{"sio_open(1)", "sio_ioctl(1,12,3)", "sio_flowctrl(1,0)", "sio_DTR(1,1)",
                                  "sio_RTS(1,1)", "sio_getbaud(1)", "sio_SetWriteTimeouts(1,100)"}));
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), 50);
}

struct ModeCase {
    std::int32_t baud;
    std::int32_t stopBit;
    std::int32_t parity;
    std::string ioctl;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.baud << " bit/s, stop " << c.stopBit << ", parity " << c.parity;
}

class OpenLineMode : public CommCalls, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpenLineMode, PassesBaudCodeAndMode) {
    const ModeCase& c = GetParam();
    ASSERT_EQ(comm->OpenComm(4, c.baud, c.stopBit, c.parity), 0);
    const Trace t = sio.trace();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "sio_open(4)");
    EXPECT_EQ(t[1], c.ioctl);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OpenLineMode,
    ::testing::Values(ModeCase{9600, 0, 0, "sio_ioctl(4,12,3)"}, ModeCase{9600, 1, 2, "sio_ioctl(4,12,31)"},
                      ModeCase{9600, 0, 1, "sio_ioctl(4,12,11)"}, ModeCase{9600, 1, 1, "sio_ioctl(4,12,15)"},
                      ModeCase{9600, 0, 2, "sio_ioctl(4,12,27)"}, ModeCase{9600, 1, 0, "sio_ioctl(4,12,7)"},
                      ModeCase{50, 0, 0, "sio_ioctl(4,0,3)"}, ModeCase{921600, 0, 0, "sio_ioctl(4,19,3)"},
                      ModeCase{7200, 0, 0, "sio_ioctl(4,11,3)"}));

TEST_F(CommCalls, ChoicesOutOfRangeKeepThePreviousCodes) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 2), 0);  // even, one stop bit
    comm->CloseComm();
    sio.clearTrace();
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 3), 0);
    EXPECT_EQ(sio.trace()[1], "sio_ioctl(1,12,27)");
    comm->CloseComm();
    sio.clearTrace();
    ASSERT_EQ(comm->OpenComm(1, 9600, 1, 3), 0);
    EXPECT_EQ(sio.trace()[1], "sio_ioctl(1,12,31)");
    comm->CloseComm();
    sio.clearTrace();
    ASSERT_EQ(comm->OpenComm(1, 9600, 2, -1), 0);  // neither choice known: both kept
    EXPECT_EQ(sio.trace()[1], "sio_ioctl(1,12,31)");
}

class RefusedRate : public CommCalls, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(RefusedRate, GivesThreeWithoutAnyCall) {
    EXPECT_EQ(comm->OpenComm(5, GetParam(), 1, 2), 3);
    EXPECT_TRUE(sio.trace().empty());
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.nextDue(), -1);

    // The refused request's port, stop bits and parity are stored.
    comm->CloseComm();
    EXPECT_EQ(sio.trace(), (Trace{"sio_close(5)"}));
    sio.clearTrace();
    ASSERT_EQ(comm->OpenComm(6, 9600, 9, 9), 0);
    EXPECT_EQ(sio.trace()[1], "sio_ioctl(6,12,31)");
}

TEST_P(RefusedRate, LeavesARunningPollAlone) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    comm->CloseComm();
    clock.advance(20);
    ASSERT_TRUE(timer.enabled());
    const std::int64_t due = timer.nextDue();
    sio.clearTrace();
    EXPECT_EQ(comm->OpenComm(8, GetParam(), 0, 0), 3);
    EXPECT_TRUE(sio.trace().empty());
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.nextDue(), due);
    sio.recordReads = true;
    clock.advance(30);
    EXPECT_EQ(sio.trace(), (Trace{"sio_read(8,1024)"}));
}

INSTANTIATE_TEST_SUITE_P(Rates, RefusedRate, ::testing::Values(43000, 56000, 0, -9600, 14400));

TEST_F(CommCalls, OpenWhileOpenGivesTwoAndChangesNothing) {
    ASSERT_EQ(comm->OpenComm(2, 9600, 0, 0), 0);
    sio.clearTrace();
    EXPECT_EQ(comm->OpenComm(3, 300, 1, 2), 2);
    EXPECT_TRUE(sio.trace().empty());
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_TRUE(timer.enabled());
    comm->CloseComm();
    EXPECT_EQ(sio.trace(), (Trace{"sio_close(2)"}));
}

TEST_F(CommCalls, FailingOpenClosesAndStopsThePoll) {
    ASSERT_EQ(comm->OpenComm(2, 9600, 0, 0), 0);
    comm->CloseComm();
    ASSERT_TRUE(timer.enabled());
    sio.openable = {2};
    sio.clearTrace();
    EXPECT_EQ(comm->OpenComm(9, 9600, 0, 0), 1);
    EXPECT_EQ(sio.trace(), (Trace{"sio_open(9)", "sio_close(9)"}));
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(timer.enabled());
}

enum class FailAt { Ioctl, Flowctrl, Dtr, Rts };

struct FailCase {
    FailAt step;
    Trace trace;
};

void PrintTo(const FailCase& c, std::ostream* os) {
    const char* names[] = {"sio_ioctl", "sio_flowctrl", "sio_DTR", "sio_RTS"};
    *os << names[static_cast<int>(c.step)] << " fails";
}

class FailingConfiguration : public CommCalls, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FailingConfiguration, StopsAtThatStepAndCloses) {
    switch (GetParam().step) {
        case FailAt::Ioctl: sio.ioctlResult = td::SIO_BADPARM; break;
        case FailAt::Flowctrl: sio.flowctrlResult = td::SIO_BADPARM; break;
        case FailAt::Dtr: sio.dtrResult = td::SIO_IOERROR; break;
        case FailAt::Rts: sio.rtsResult = 1; break;  // any non-zero result fails
    }
    EXPECT_EQ(comm->OpenComm(3, 9600, 1, 2), 1);
    EXPECT_EQ(sio.trace(), GetParam().trace);
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_FALSE(timer.enabled());
    EXPECT_FALSE(sio.isOpen(3));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingConfiguration,
    ::testing::Values(
        FailCase{FailAt::Ioctl, {"sio_open(3)", "sio_ioctl(3,12,31)", "sio_close(3)"}},
        FailCase{FailAt::Flowctrl, {"sio_open(3)", "sio_ioctl(3,12,31)", "sio_flowctrl(3,0)", "sio_close(3)"}},
        FailCase{FailAt::Dtr,
                 {"sio_open(3)", "sio_ioctl(3,12,31)", "sio_flowctrl(3,0)", "sio_DTR(3,1)", "sio_close(3)"}},
        FailCase{FailAt::Rts,
                 {"sio_open(3)", "sio_ioctl(3,12,31)", "sio_flowctrl(3,0)", "sio_DTR(3,1)", "sio_RTS(3,1)",
                  "sio_close(3)"}}));

struct ConfigureCase {
    int rate;
    std::uint32_t timeout;
};

void PrintTo(const ConfigureCase& c, std::ostream* os) { *os << c.rate << " bit/s"; }

class ConfigureTimeout : public CommCalls, public ::testing::WithParamInterface<ConfigureCase> {};

TEST_P(ConfigureTimeout, IsThreeBitTimesWithAFloorOf100) {
    const int rate = GetParam().rate;
    sio.getbaud = [rate](int) { return rate; };
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    const Trace t = sio.trace();
    ASSERT_EQ(t.size(), 7u);
    EXPECT_EQ(t[5], "sio_getbaud(1)");
    EXPECT_EQ(t[6], "sio_SetWriteTimeouts(1," + std::to_string(GetParam().timeout) + ")");
}

// 16 bit/s: 62.5 ms per bit, which rounds to the even 62.
INSTANTIATE_TEST_SUITE_P(Rates, ConfigureTimeout,
                         ::testing::Values(ConfigureCase{9600, 100}, ConfigureCase{50, 100},
                                           ConfigureCase{921600, 100}, ConfigureCase{0, 100},
                                           ConfigureCase{-1, 100}, ConfigureCase{10, 300},
                                           ConfigureCase{7, 429}, ConfigureCase{16, 186},
                                           ConfigureCase{1, 3000}));

struct SendCase {
    int rate;
    std::uint32_t timeout;
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.rate << " bit/s"; }

class SendTimeout : public CommCalls, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTimeout, SetAroundTheWriteThenRestored) {
    const int rate = GetParam().rate;
    sio.getbaud = [rate](int) { return rate; };
    ASSERT_EQ(comm->OpenComm(2, 9600, 0, 0), 0);
    sio.sio_SetWriteTimeouts(2, 4321);  // the port's value before the send
    sio.clearTrace();

    td::ByteFrame frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
    comm->SendData(frame);

    const std::string t = std::to_string(GetParam().timeout);
    EXPECT_EQ(sio.trace(), (Trace{"sio_GetWriteTimeouts(2)", "sio_getbaud(2)", "sio_SetWriteTimeouts(2," + t + ")",
                                  "sio_write(2,8)", "sio_SetWriteTimeouts(2,4321)"}));
    EXPECT_EQ(sio.timeoutsAtWrite, (std::vector<std::uint32_t>{GetParam().timeout}));
    EXPECT_EQ(sio.writeTimeout(2), 4321u);
    ASSERT_EQ(sio.written.size(), 1u);
    EXPECT_EQ(sio.written[0], frame);
}

INSTANTIATE_TEST_SUITE_P(Rates, SendTimeout,
                         ::testing::Values(SendCase{9600, 512}, SendCase{600, 853}, SendCase{300, 1707},
                                           SendCase{50, 10240}, SendCase{75, 6827}, SendCase{110, 4655},
                                           SendCase{134, 3821}, SendCase{150, 3413}, SendCase{1200, 512},
                                           SendCase{921600, 512}, SendCase{0, 512}, SendCase{-1, 512}));

TEST_F(CommCalls, OnSendFollowsAFailedWriteWithTheCallersArray) {
    sio.writeResult = td::SIO_WRITETIMEOUT;
    td::ByteFrame frame{0x11, 0x22, 0x33};
    int raised = 0;
    auto binding = comm->OnSend.bind([&](td::ByteFrame& sent) {
        ++raised;
        EXPECT_EQ(&sent, &frame);
        EXPECT_EQ(sent, (td::ByteFrame{0x11, 0x22, 0x33}));
        // Raised last: the old time-out is back in place.
        EXPECT_EQ(sio.trace().back(), "sio_SetWriteTimeouts(1,0)");
    });
    // SendData does not look at the open flag: it writes to the stored port.
    comm->SendData(frame);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(sio.written.size(), 1u);
}

TEST_F(CommCalls, PortListProbesEveryNumberAndClosesEach) {
    sio.openable = {3, 7};
    std::vector<std::int32_t> list(5, 99);
    EXPECT_EQ(comm->GetComPortList(list), 2);

    std::vector<std::int32_t> expected(100, 0);
    expected[0] = 3;
    expected[1] = 7;
    EXPECT_EQ(list, expected);

    Trace probes;
    for (int n = 1; n <= 100; ++n) {
        probes.push_back("sio_open(" + std::to_string(n) + ")");
        probes.push_back("sio_close(" + std::to_string(n) + ")");
    }
    EXPECT_EQ(sio.trace(), probes);
    EXPECT_FALSE(sio.isOpen(3));
    EXPECT_FALSE(sio.isOpen(7));
    EXPECT_FALSE(timer.enabled());

    // The settings are not touched: port 1 is still the stored port.
    sio.clearTrace();
    comm->CloseComm();
    EXPECT_EQ(sio.trace(), (Trace{"sio_close(1)"}));
}

TEST_F(CommCalls, PortListWithNothingOpenable) {
    sio.openable = {101};
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm->GetComPortList(list), 0);
    EXPECT_EQ(list, std::vector<std::int32_t>(100, 0));
}

TEST_F(CommCalls, CloseBeforeAnyOpenClosesPortOne) {
    comm->CloseComm();
    EXPECT_EQ(sio.trace(), (Trace{"sio_close(1)"}));
    EXPECT_FALSE(comm->PortOpen());
}

TEST_F(CommCalls, CloseLeavesThePollRunning) {
    ASSERT_EQ(comm->OpenComm(1, 9600, 0, 0), 0);
    comm->CloseComm();
    EXPECT_FALSE(comm->PortOpen());
    EXPECT_TRUE(timer.enabled());
    const int reads = sio.readCalls;
    clock.advance(100);
    EXPECT_EQ(sio.readCalls, reads + 2);
}

TEST_F(CommCalls, DestructionAfterCloseClosesAgain) {
    ASSERT_EQ(comm->OpenComm(6, 9600, 0, 0), 0);
    sio.clearTrace();
    comm->CloseComm();
    comm.reset();
    EXPECT_EQ(sio.trace(), (Trace{"sio_close(6)", "sio_close(6)"}));
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(timer.Tick.handlerCount(), 0u);
}

TEST_F(CommCalls, DestructionWhileOpenStopsThePollAndCloses) {
    ASSERT_EQ(comm->OpenComm(6, 9600, 0, 0), 0);
    sio.clearTrace();
    comm.reset();
    EXPECT_EQ(sio.trace(), (Trace{"sio_close(6)"}));
    EXPECT_FALSE(sio.isOpen(6));
    EXPECT_FALSE(timer.enabled());
    const int reads = sio.readCalls;
    timer.setEnabled(true);  // the holder's timer lives on, unbound
    clock.advance(200);
    EXPECT_EQ(sio.readCalls, reads);
}

}  // namespace
