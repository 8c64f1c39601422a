// The bus scanner on the virtual clock: a real cComm over the recording
// serial library, both timers manual, the clock as the event pump.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modbus/cautocomm.h"
#include "serial/ccomm.h"
#include "tests/support/recording_sio.h"
#include "tests/support/virtual_clock.h"

namespace {

using td::ByteFrame;

const ByteFrame kProbe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
const ByteFrame kReplyHead{0x00, 0x03, 0x0A, 0x00, 0x01, 0x00};
const ByteFrame kReplyTail{0x02, 0x00, 0x03, 0x00, 0x04, 0x01, 0x2C, 0x5B, 0x3E};

struct Ev {
    enum Kind { Start, End, Recv, All } kind;
    std::int32_t port = 0;
    std::int32_t rate = 0;
    bool ok = false;
    std::uint64_t at = 0;
    ByteFrame data;
    // ComPort / Baudrate of the scanner inside the handler.
    std::int32_t comPort = 0;
    std::int32_t baudrate = 0;
    // Serial library calls made before the event.
    std::size_t calls = 0;
};

class Scanner : public ::testing::Test {
protected:
    void SetUp() override {
        comm.InitObject(pollTimer);
        ac = std::make_unique<cAutoComm>(clock);
        bindAll();
    }

    void bindAll() {
        b1 = ac->StartDetect.bind([this](std::int32_t p, std::int32_t r) {
            log.push_back({Ev::Start, p, r, false, clock.now(), {}, ac->ComPort(), ac->Baudrate(),
                           sio.trace().size()});
            if (onStart) onStart(p, r);
        });
        b2 = ac->EndDetect.bind([this](std::int32_t p, std::int32_t r, bool ok) {
            log.push_back({Ev::End, p, r, ok, clock.now(), {}, ac->ComPort(), ac->Baudrate(),
                           sio.trace().size()});
            if (onEnd) onEnd(p, r, ok);
        });
        b3 = ac->RecvData.bind([this](ByteFrame& data, bool& isContinue) {
            EXPECT_FALSE(isContinue);
            log.push_back({Ev::Recv, 0, 0, false, clock.now(), data, ac->ComPort(), ac->Baudrate(),
                           sio.trace().size()});
            isContinue = continueScan;
            if (onRecv) onRecv();
        });
        b4 = ac->AllOK.bind([this] {
            log.push_back({Ev::All, 0, 0, false, clock.now(), {}, ac->ComPort(), 0});
            if (releaseInAllOK) ac.reset();
        });
    }

    void start() {
        ac->InitComm(&comm, &scanClock, kProbe);
        ac->StartAutoDetect();
    }

    // Answers the probe of (port, rate): bytes reach the line delay ms after
    // the write.
    void answerAt(std::int32_t port, std::int32_t rate, std::uint64_t delay,
                  ByteFrame reply = {}) {
        if (reply.empty()) {
            reply = kReplyHead;
            reply.insert(reply.end(), kReplyTail.begin(), kReplyTail.end());
        }
        answers.push_back({port, rate, delay, reply});
        sio.onWrite = [this](int p, const ByteFrame&) {
            for (const auto& a : answers) {
                if (a.port == p && ac && a.rate == ac->Baudrate()) {
                    writeTimes.push_back(clock.now());
                    const ByteFrame bytes = a.reply;
                    clock.after(a.delay, [this, p, bytes] { sio.feed(p, bytes); });
                }
            }
        };
    }

    std::vector<Ev> ofKind(Ev::Kind k) const {
        std::vector<Ev> out;
        for (const auto& e : log) {
            if (e.kind == k) out.push_back(e);
        }
        return out;
    }

    // Index of the first StartDetect of (port, rate) in the log, or -1.
    int startIndex(std::int32_t port, std::int32_t rate) const {
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind == Ev::Start && log[i].port == port && log[i].rate == rate) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    struct Answer {
        std::int32_t port;
        std::int32_t rate;
        std::uint64_t delay;
        ByteFrame reply;
    };

    tdtest::VirtualClock clock;
    tdtest::RecordingSio sio;
    tdtest::ManualTimer pollTimer{clock};
    tdtest::ManualTimer scanClock{clock};
    cComm comm{sio, clock};
    std::unique_ptr<cAutoComm> ac;
    td::Connection b1, b2, b3, b4;

    std::vector<Ev> log;
    bool continueScan = false;
    bool releaseInAllOK = false;
    std::function<void(std::int32_t, std::int32_t)> onStart;
    std::function<void(std::int32_t, std::int32_t, bool)> onEnd;
    std::function<void()> onRecv;  // after the fixture's RecvData handler
    std::vector<Answer> answers;
    std::vector<std::uint64_t> writeTimes;
};

const std::vector<std::int32_t> kProbedOrder{300,   600,   1200,  2400,  4800, 9600,
                                             19200, 38400, 56000, 57600, 115200};

TEST_F(Scanner, FirstProbeIs300msAfterStart) {
    clock.advance(17);
    start();
    clock.advance(299);
    EXPECT_TRUE(log.empty());
    clock.advance(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, Ev::Start);
    EXPECT_EQ(log[0].at, 317u);
    EXPECT_EQ(log[0].port, 1);
    EXPECT_EQ(log[0].rate, 300);
    EXPECT_EQ(log[0].comPort, 1);
    EXPECT_EQ(log[0].baudrate, 300);
    // The probe went out on COM1 at 300 bit/s (code 5), one stop bit, no parity.
    const auto trace = sio.trace();
    ASSERT_GE(trace.size(), 13u);
    // StartDetect comes before the port is closed and opened for the probe.
    EXPECT_EQ(log[0].calls, trace.size() - 13);
    const std::vector<std::string> tail(trace.end() - 13, trace.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "sio_close(1)", "sio_open(1)", "sio_ioctl(1,5,3)", "sio_flowctrl(1,0)",
                        "sio_DTR(1,1)", "sio_RTS(1,1)", "sio_getbaud(1)",
                        "sio_SetWriteTimeouts(1,100)", "sio_GetWriteTimeouts(1)", "sio_getbaud(1)",
                        "sio_SetWriteTimeouts(1,1707)", "sio_write(1,8)",
                        "sio_SetWriteTimeouts(1,100)"}));
    ASSERT_EQ(sio.written.size(), 1u);
    EXPECT_EQ(sio.written[0], kProbe);
}

TEST_F(Scanner, SilentPortGetsEveryRateWithItsWait) {
    sio.openable = {1};
    start();
    clock.advance(10000);
    // Port 1's eleven probes, then port 2 (does not open) begins.
    ASSERT_GE(log.size(), 2 * kProbedOrder.size() + 2);
    struct Probe {
        std::int32_t rate;
        std::uint64_t wait;  // StartDetect to EndDetect false
    };
    const Probe expected[] = {{300, 1200}, {600, 600},  {1200, 300}, {2400, 150},
                              {4800, 100}, {9600, 100}, {19200, 100}, {38400, 100},
                              {56000, 0},  {57600, 100}, {115200, 100}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].rate);
        const Ev& s = log[2 * i];
        const Ev& e = log[2 * i + 1];
        EXPECT_EQ(s.kind, Ev::Start);
        EXPECT_EQ(e.kind, Ev::End);
        EXPECT_EQ(s.port, 1);
        EXPECT_EQ(e.port, 1);
        EXPECT_EQ(s.rate, expected[i].rate);
        EXPECT_EQ(e.rate, expected[i].rate);
        EXPECT_EQ(e.baudrate, expected[i].rate);
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.at - s.at, expected[i].wait);
        // Ten milliseconds from the end of one probe to the start of the next.
        EXPECT_EQ(log[2 * i + 2].at - e.at, 10u);
    }
    const Ev& next = log[2 * std::size(expected)];
    EXPECT_EQ(next.kind, Ev::Start);
    EXPECT_EQ(next.port, 2);
    EXPECT_EQ(next.rate, 300);
    // Every opened rate wrote the probe; the refused 56000 wrote nothing.
    ASSERT_EQ(sio.written.size(), 10u);
    for (const auto& w : sio.written) EXPECT_EQ(w, kProbe);
}

TEST_F(Scanner, PortThatDoesNotOpenCostsOneProbeAnd10ms) {
    sio.openable = {2};
    start();
    clock.advance(300);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].kind, Ev::End);
    EXPECT_EQ(log[1].port, 1);
    EXPECT_EQ(log[1].rate, 300);
    EXPECT_FALSE(log[1].ok);
    EXPECT_EQ(log[1].at, 300u);
    // StartDetect, then close, the failed open and its close, then EndDetect.
    const auto trace = sio.trace();
    ASSERT_EQ(log[1].calls, log[0].calls + 3);
    EXPECT_EQ(std::vector<std::string>(trace.begin() + static_cast<std::ptrdiff_t>(log[0].calls),
                                       trace.begin() + static_cast<std::ptrdiff_t>(log[1].calls)),
              (std::vector<std::string>{"sio_close(1)", "sio_open(1)", "sio_close(1)"}));
    clock.advance(10);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].kind, Ev::Start);
    EXPECT_EQ(log[2].port, 2);
    EXPECT_EQ(log[2].rate, 300);
    EXPECT_EQ(log[2].at, 310u);
}

// A port that opened at the lower rates and then fails to open (or to be
// configured) loses its remaining rates only: the next port starts at 300
// 10 ms later and gets every rate of its own.
TEST_F(Scanner, PortThatStopsOpeningLosesOnlyItsRemainingRates) {
    enum How { OpenFails, ConfigurationFails };
    struct Case {
        std::int32_t failRate;
        How how;
    };
    const Case cases[] = {{600, OpenFails}, {9600, OpenFails}, {38400, OpenFails},
                          {1200, ConfigurationFails}, {38400, ConfigurationFails}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failRate << (c.how == OpenFails ? " open" : " ioctl"));
        log.clear();
        sio.openable = {1, 2};
        sio.openResult = 0;
        sio.ioctlResult = 0;
        ac = std::make_unique<cAutoComm>(clock);
        bindAll();
        // Raised before the probe's open: COM1 fails at failRate alone.
        onStart = [this, c](std::int32_t p, std::int32_t r) {
            const bool fail = p == 1 && r == c.failRate;
            sio.openResult = fail && c.how == OpenFails ? td::SIO_BUSY : 0;
            sio.ioctlResult = fail && c.how == ConfigurationFails ? -1 : 0;
        };
        start();
        clock.advance(10000);

        std::vector<std::int32_t> port1;
        for (const Ev& e : ofKind(Ev::Start)) {
            if (e.port == 1) port1.push_back(e.rate);
        }
        std::vector<std::int32_t> expected;
        for (std::int32_t r : kProbedOrder) {
            expected.push_back(r);
            if (r == c.failRate) break;
        }
        EXPECT_EQ(port1, expected);

        const int failed = startIndex(1, c.failRate);
        ASSERT_GE(failed, 0);
        ASSERT_GE(log.size(), static_cast<std::size_t>(failed) + 3);
        const Ev& end = log[static_cast<std::size_t>(failed + 1)];
        const Ev& next = log[static_cast<std::size_t>(failed + 2)];
        EXPECT_EQ(end.kind, Ev::End);
        EXPECT_EQ(end.rate, c.failRate);
        EXPECT_FALSE(end.ok);
        EXPECT_EQ(end.at, log[static_cast<std::size_t>(failed)].at);
        EXPECT_EQ(next.kind, Ev::Start);
        EXPECT_EQ(next.port, 2);
        EXPECT_EQ(next.rate, 300);
        EXPECT_EQ(next.at - end.at, 10u);
        // COM2 is not touched by COM1's failure: all its rates, each written.
        std::vector<std::int32_t> port2;
        for (const Ev& e : ofKind(Ev::End)) {
            if (e.port == 2) port2.push_back(e.rate);
        }
        EXPECT_EQ(port2, kProbedOrder);
        onStart = nullptr;
    }
}

TEST_F(Scanner, NoPortOpensSixteenProbesAt300ThenAllOK) {
    sio.openable = {99};
    start();
    clock.advance(5000);
    ASSERT_EQ(log.size(), 33u);
    for (int port = 1; port <= 16; ++port) {
        const Ev& s = log[static_cast<std::size_t>(2 * (port - 1))];
        const Ev& e = log[static_cast<std::size_t>(2 * (port - 1) + 1)];
        EXPECT_EQ(s.kind, Ev::Start);
        EXPECT_EQ(s.port, port);
        EXPECT_EQ(s.rate, 300);
        EXPECT_EQ(s.at, 300u + 10u * static_cast<unsigned>(port - 1));
        EXPECT_EQ(e.kind, Ev::End);
        EXPECT_EQ(e.port, port);
        EXPECT_EQ(e.rate, 300);
        EXPECT_FALSE(e.ok);
    }
    EXPECT_EQ(log[32].kind, Ev::All);
    EXPECT_EQ(log[32].at, 460u);
    EXPECT_EQ(ac->ComPort(), 17);
    EXPECT_FALSE(scanClock.enabled());
    EXPECT_EQ(scanClock.interval(), 10);
    EXPECT_TRUE(sio.written.empty());
}

TEST_F(Scanner, NothingAnswersAllOKAfterPort16) {
    start();
    clock.advance(60000);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, Ev::All);
    EXPECT_EQ(log.back().comPort, 17);
    EXPECT_EQ(ofKind(Ev::Start).size(), 16u * kProbedOrder.size());
    EXPECT_TRUE(ofKind(Ev::Recv).empty());
    const auto ends = ofKind(Ev::End);
    ASSERT_EQ(ends.size(), 16u * kProbedOrder.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i].port, static_cast<std::int32_t>(1 + i / kProbedOrder.size()));
        EXPECT_EQ(ends[i].rate, kProbedOrder[i % kProbedOrder.size()]);
        EXPECT_FALSE(ends[i].ok);
    }
    EXPECT_FALSE(sio.isOpen(16));
    EXPECT_FALSE(scanClock.enabled());
}

TEST_F(Scanner, AnswerInTheWaitWithASecondBurstIsReportedWhole) {
    // COM2 answers at 1200 bit/s (300 ms wait) in two bursts: the head 70 ms
    // after the write, the tail 320 ms after it, so that the tail's notice
    // comes within 300 ms of the head's.
    sio.openable = {2};
    answerAt(2, 1200, 70, kReplyHead);
    answers.push_back({2, 1200, 320, kReplyTail});
    start();
    clock.advance(20000);

    ASSERT_EQ(writeTimes.size(), 2u);
    const std::uint64_t w = writeTimes[0];
    const auto recv = ofKind(Ev::Recv);
    ASSERT_EQ(recv.size(), 1u);
    ByteFrame whole = kReplyHead;
    whole.insert(whole.end(), kReplyTail.begin(), kReplyTail.end());
    EXPECT_EQ(recv[0].data, whole);
    EXPECT_EQ(recv[0].comPort, 2);
    EXPECT_EQ(recv[0].baudrate, 1200);
    // Head read by the poll at w+100, notice at w+250; tail read at w+350,
    // notice at w+500; the answer is taken 300 ms after the last notice.
    EXPECT_EQ(recv[0].at, w + 800);

    ASSERT_GE(log.size(), 3u);
    const Ev& end = log[log.size() - 2];
    EXPECT_EQ(log[log.size() - 3].kind, Ev::Recv);
    EXPECT_EQ(end.kind, Ev::End);
    EXPECT_EQ(end.port, 2);
    EXPECT_EQ(end.rate, 1200);
    EXPECT_TRUE(end.ok);
    EXPECT_EQ(log.back().kind, Ev::All);
    EXPECT_EQ(log.back().at, w + 800);
    EXPECT_FALSE(sio.isOpen(2));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(scanClock.enabled());
    EXPECT_EQ(scanClock.interval(), 300);
    // The probe of 1200 bit/s was the last one.
    EXPECT_EQ(ofKind(Ev::Start).back().rate, 1200);
}

// The wait is (n * 10) / r * 4.5 * 1000 ms for an n-byte probe, a tie going
// to the even whole number, never under 100 ms.
TEST_F(Scanner, ProbeWaitRoundsHalfToEvenWithA100msFloor) {
    struct Case {
        std::size_t bytes;
        std::int32_t rate;
        std::uint64_t wait;
    };
    const Case cases[] = {
        {3, 1200, 112},   // 112.5
        {5, 1200, 188},   // 187.5
        {1, 300, 150},
        {1, 600, 100},    // 75
        {8, 9600, 100},   // 37.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.rate);
        log.clear();
        sio.openable = {1};
        ac = std::make_unique<cAutoComm>(clock);
        bindAll();
        ac->InitComm(&comm, &scanClock, ByteFrame(c.bytes, 0x55));
        ac->StartAutoDetect();
        clock.advance(20000);
        const int i = startIndex(1, c.rate);
        ASSERT_GE(i, 0);
        const Ev& end = log[static_cast<std::size_t>(i + 1)];
        EXPECT_EQ(end.kind, Ev::End);
        EXPECT_EQ(end.at - log[static_cast<std::size_t>(i)].at, c.wait);
    }
}

TEST_F(Scanner, BytesAfterAllOKStartNothing) {
    sio.readWhenClosed = true;  // bytes still come in after the scan's close
    sio.openable = {1};
    answerAt(1, 300, 100);
    answers.push_back({1, 300, 700, ByteFrame{0x77}});
    start();
    clock.advance(10000);
    EXPECT_EQ(ofKind(Ev::Recv).size(), 1u);
    EXPECT_EQ(ofKind(Ev::All).size(), 1u);
    EXPECT_EQ(log.back().kind, Ev::All);
    EXPECT_EQ(ac->CurrentState(), cAutoComm::Idle);
    EXPECT_FALSE(scanClock.enabled());
}

TEST_F(Scanner, ContinueGoesOnWithTheNextRateAndAfterTheLastWithTheNextPort) {
    sio.openable = {1, 2};
    continueScan = true;
    answerAt(1, 300, 100);
    answerAt(1, 115200, 20);
    start();
    clock.advance(10000);

    const auto recv = ofKind(Ev::Recv);
    ASSERT_EQ(recv.size(), 2u);
    EXPECT_EQ(recv[0].baudrate, 300);
    EXPECT_EQ(recv[1].baudrate, 115200);
    struct Step {
        std::int32_t answeredRate;
        std::int32_t nextPort;
        std::int32_t nextRate;
    };
    for (const Step& s : {Step{300, 1, 600}, Step{115200, 2, 300}}) {
        SCOPED_TRACE(s.answeredRate);
        const int i = startIndex(s.nextPort, s.nextRate);
        ASSERT_GE(i, 3);
        const Ev& end = log[static_cast<std::size_t>(i - 1)];
        EXPECT_EQ(log[static_cast<std::size_t>(i - 2)].kind, Ev::Recv);
        EXPECT_EQ(end.kind, Ev::End);
        EXPECT_EQ(end.port, 1);
        EXPECT_EQ(end.rate, s.answeredRate);
        EXPECT_TRUE(end.ok);
        EXPECT_EQ(log[static_cast<std::size_t>(i)].at - end.at, 10u);
    }
    // The scan still runs to its end.
    EXPECT_EQ(ofKind(Ev::All).size(), 1u);
    EXPECT_EQ(log.back().kind, Ev::All);
}

// An answer is taken 300 ms after its end-of-burst notice and reported with
// the port and rate that drew it, whether the notice comes within the probe's
// wait or after the wait has ended.
TEST_F(Scanner, NoticeIsReportedWithTheRateThatDrewIt) {
    struct Case {
        std::int32_t rate;
        std::uint64_t replyDelay;  // write to bytes on the line
        std::uint64_t reportAt;    // write to RecvData
    };
    // The poll after the write reads the bytes at w+50 or w+100; the notice
    // comes 150 ms after that poll.
    const Case cases[] = {
        // Within the wait (1200, 600 and 300 ms).
        {300, 100, 550},   // read w+100, notice w+250 -> +300
        {600, 10, 500},    // read w+50, notice w+200 -> +300
        {1200, 60, 550},
        // After a 100 or 150 ms wait.
        {2400, 60, 550},   // read w+100, wait ends w+150, notice w+250 -> +300
        {4800, 10, 500},   // read w+50, wait ends w+100, notice w+200 -> +300
        {9600, 30, 500},
        {57600, 30, 500},
        {115200, 5, 500},
        // First byte 50..100 ms after the write: read by the poll due on the
        // wait's last millisecond (w+100), notice w+250 -> +300.
        {4800, 60, 550},
        {9600, 90, 550},
        {57600, 55, 550},
        // Notice due on the wait's last millisecond: it comes inside the step's
        // own pump and is passed over; the settle runs from the wait's end.
        {300, 1030, 1500},  // read w+1050, notice and wait's end w+1200 -> +300
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        tdtest::VirtualClock vclock;
        tdtest::RecordingSio vsio;
        tdtest::ManualTimer vpoll(vclock);
        tdtest::ManualTimer vscan(vclock);
        cComm vcomm(vsio, vclock);
        vcomm.InitObject(vpoll);
        cAutoComm scanner(vclock);
        vsio.openable = {3};
        std::vector<std::uint64_t> writes;
        vsio.onWrite = [&](int port, const ByteFrame&) {
            if (scanner.Baudrate() != c.rate) return;
            writes.push_back(vclock.now());
            vclock.after(c.replyDelay, [&vsio, port] { vsio.feed(port, kReplyHead); });
        };
        std::vector<Ev> got;
        auto r = scanner.RecvData.bind([&](ByteFrame& d, bool&) {
            got.push_back({Ev::Recv, 0, 0, false, vclock.now(), d, scanner.ComPort(), scanner.Baudrate()});
        });
        auto e = scanner.EndDetect.bind([&](std::int32_t p, std::int32_t rate, bool ok) {
            got.push_back({Ev::End, p, rate, ok, vclock.now(), {}, 0, 0});
        });
        scanner.InitComm(&vcomm, &vscan, kProbe);
        scanner.StartAutoDetect();
        vclock.advance(60000);

        ASSERT_EQ(writes.size(), 1u);
        ASSERT_GE(got.size(), 2u);
        const Ev& recv = got[got.size() - 2];
        const Ev& end = got.back();
        ASSERT_EQ(recv.kind, Ev::Recv);
        EXPECT_EQ(recv.at - writes[0], c.reportAt);
        EXPECT_EQ(recv.comPort, 3);
        EXPECT_EQ(recv.baudrate, c.rate);
        EXPECT_EQ(recv.data, kReplyHead);
        EXPECT_EQ(end.port, 3);
        EXPECT_EQ(end.rate, c.rate);
        EXPECT_TRUE(end.ok);
        // No time-out was reported for the answered probe (COM1 and COM2 do
        // not open, at 300 bit/s).
        for (const Ev& ev : got) {
            if (ev.kind == Ev::End && ev.port == 3 && ev.rate == c.rate) {
                EXPECT_TRUE(ev.ok);
            }
        }
    }
}

// A burst that the serial object had all collected before the probe went out
// is not that probe's answer; its bytes go out with the next answer taken.
TEST_F(Scanner, BurstCollectedBeforeTheProbeIsNotItsAnswer) {
    sio.readWhenClosed = true;  // the poll still reads after InitComm's close
    sio.openable = {1};
    ASSERT_EQ(comm.OpenComm(1, 9600, 0, 0), 0);  // the holder's port, polling from t=0
    start();
    // Read by the poll at 200, notice at 350: inside the first probe's wait
    // (written at 300, 1200 ms).
    clock.after(190, [this] { sio.feed(1, {0xAA, 0xBB}); });
    answerAt(1, 600, 100);
    clock.advance(5000);

    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1].kind, Ev::End);
    EXPECT_EQ(log[1].rate, 300);
    EXPECT_FALSE(log[1].ok);
    EXPECT_EQ(log[1].at, 1500u);
    const auto recv = ofKind(Ev::Recv);
    ASSERT_EQ(recv.size(), 1u);
    EXPECT_EQ(recv[0].baudrate, 600);
    ByteFrame expected{0xAA, 0xBB};
    const ByteFrame reply = answers[0].reply;
    expected.insert(expected.end(), reply.begin(), reply.end());
    EXPECT_EQ(recv[0].data, expected);
}

TEST_F(Scanner, NoticeBeforeTheFirstProbeIsIgnored) {
    sio.openable = {4};
    ASSERT_EQ(comm.OpenComm(4, 9600, 0, 0), 0);
    sio.feed(4, {0x11});
    clock.advance(50);  // the holder's poll reads a byte; its notice is due at 200
    ASSERT_EQ(comm.DataLen(), 1);
    start();
    clock.advance(400);
    EXPECT_TRUE(ofKind(Ev::Recv).empty());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].kind, Ev::Start);
    EXPECT_EQ(log[0].at, 350u);
}

TEST_F(Scanner, InitCommClosesTheHoldersPortAndStopsTheClockAt300) {
    ASSERT_EQ(comm.OpenComm(5, 9600, 0, 0), 0);
    ASSERT_TRUE(sio.isOpen(5));
    scanClock.setInterval(50);
    scanClock.setEnabled(true);
    ac->InitComm(&comm, &scanClock, kProbe);
    EXPECT_FALSE(sio.isOpen(5));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(scanClock.enabled());
    EXPECT_EQ(scanClock.interval(), 300);
    // A second InitComm replaces the bindings rather than adding to them.
    ac->InitComm(&comm, &scanClock, kProbe);
    EXPECT_EQ(scanClock.Tick.handlerCount(), 1u);
    EXPECT_EQ(comm.OnComm.handlerCount(), 1u);
    // Idle: a tick does nothing.
    scanClock.setEnabled(true);
    clock.advance(1000);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(sio.written.empty());
}

TEST_F(Scanner, InitCommPassesOverMissingObjects) {
    ac->InitComm(nullptr, &scanClock, kProbe);
    EXPECT_EQ(scanClock.interval(), 300);
    ac->InitComm(&comm, nullptr, kProbe);
    ac->StartAutoDetect();  // no clock: nothing happens
    clock.advance(1000);
    EXPECT_TRUE(log.empty());
}

TEST_F(Scanner, StartAgainAfterAllOKBeginsAtPort1) {
    sio.openable = {99};
    start();
    clock.advance(5000);
    ASSERT_EQ(log.back().kind, Ev::All);
    log.clear();
    // The clock keeps the last interval the scan set, 10 ms.
    const std::uint64_t t0 = clock.now();
    ac->StartAutoDetect();
    clock.advance(10);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at, t0 + 10);
    EXPECT_EQ(log[0].port, 1);
    EXPECT_EQ(log[0].rate, 300);
}

// The holder releases the scanner inside one of its handlers: no event and no
// serial call follows, and AddressSanitizer sees no use after free.
TEST_F(Scanner, ReleaseInsideAHandlerEndsTheScan) {
    enum Where {
        InAllOKAfterAnswer,
        InAllOKExhausted,
        InStartDetect,
        InEndDetect,
        // Inside the pump at the end of the first probe's wait (300 bit/s,
        // written at t0+300, wait ends at t0+1500).
        InWaitEndPumpByNotice,
        InWaitEndPumpByTimer,
        // In the first of two OnSend handlers; the second still reads the probe.
        InOnSend,
        // In the first of two RecvData handlers; the second still reads and
        // writes its arguments.
        InFirstRecvData,
    };
    for (Where where : {InAllOKAfterAnswer, InAllOKExhausted, InStartDetect, InEndDetect,
                        InWaitEndPumpByNotice, InWaitEndPumpByTimer, InOnSend, InFirstRecvData}) {
        SCOPED_TRACE(where);
        log.clear();
        answers.clear();
        sio.onWrite = nullptr;
        onStart = nullptr;
        onEnd = nullptr;
        onRecv = nullptr;
        releaseInAllOK = false;
        ac = std::make_unique<cAutoComm>(clock);
        bindAll();

        const std::uint64_t t0 = clock.now();
        const int ticksAtStart = scanClock.tickCount();
        int releasedAtTick = -1;
        auto release = [&] {
            releasedAtTick = scanClock.tickCount();
            ac.reset();
        };
        td::Connection first, second;
        tdtest::ManualTimer holderTimer(clock);
        std::vector<ByteFrame> secondSaw;
        switch (where) {
        case InAllOKAfterAnswer:
            sio.openable = {};
            answerAt(1, 300, 100);
            releaseInAllOK = true;
            break;
        case InAllOKExhausted:
            sio.openable = {99};
            releaseInAllOK = true;
            break;
        case InStartDetect:
            sio.openable = {};
            onStart = [this](std::int32_t, std::int32_t r) {
                if (r == 600) ac.reset();
            };
            break;
        case InEndDetect:
            sio.openable = {};
            onEnd = [this](std::int32_t, std::int32_t r, bool) {
                if (r == 600) ac.reset();
            };
            break;
        case InWaitEndPumpByNotice:
            // Read by the poll at t0+1350; its notice comes with the poll due
            // on the wait's last millisecond, which the step's pump runs.
            sio.openable = {};
            answerAt(1, 300, 1030);
            first = comm.OnComm.bind([&] {
                if (ac) release();
            });
            break;
        case InWaitEndPumpByTimer:
            // A holder's timer due on the wait's last millisecond (armed after
            // the scan clock, so it fires in the step's pump).
            sio.openable = {};
            holderTimer.setInterval(50);
            holderTimer.setEnabled(true);
            first = holderTimer.Tick.bind([&] {
                if (ac && clock.now() == t0 + 1500) release();
            });
            break;
        case InOnSend:
            sio.openable = {};
            first = comm.OnSend.bind([&](ByteFrame&) {
                if (ac && ac->Baudrate() == 600) release();
            });
            second = comm.OnSend.bind([&](ByteFrame& bytes) { secondSaw.push_back(bytes); });
            break;
        case InFirstRecvData:
            sio.openable = {};
            answerAt(1, 300, 100);
            onRecv = release;
            second = ac->RecvData.bind([&](ByteFrame& data, bool& isContinue) {
                secondSaw.push_back(data);
                isContinue = true;
            });
            break;
        }
        const std::size_t ticks = scanClock.Tick.handlerCount();
        const std::size_t notices = comm.OnComm.handlerCount();
        const std::size_t sends = comm.OnSend.handlerCount();
        start();
        EXPECT_EQ(scanClock.Tick.handlerCount(), ticks + 1);
        clock.advance(5000);
        ASSERT_EQ(ac, nullptr);
        EXPECT_EQ(scanClock.Tick.handlerCount(), ticks);
        EXPECT_EQ(comm.OnComm.handlerCount(), notices);
        EXPECT_EQ(comm.OnSend.handlerCount(), sends);
        const std::size_t events = log.size();
        const std::size_t calls = sio.trace().size();
        clock.advance(20000);
        EXPECT_EQ(log.size(), events);
        EXPECT_EQ(sio.trace().size(), calls);

        switch (where) {
        case InWaitEndPumpByNotice:
        case InWaitEndPumpByTimer:
            // Released inside the step at the wait's end: the probe of 300
            // bit/s got no EndDetect.
            EXPECT_EQ(releasedAtTick, ticksAtStart + 2);
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].kind, Ev::Start);
            break;
        case InOnSend:
            ASSERT_FALSE(secondSaw.empty());
            EXPECT_EQ(secondSaw.back(), kProbe);
            EXPECT_EQ(log.back().kind, Ev::Start);
            EXPECT_EQ(log.back().rate, 600);
            break;
        case InFirstRecvData: {
            ASSERT_EQ(secondSaw.size(), 1u);
            ByteFrame reply = kReplyHead;
            reply.insert(reply.end(), kReplyTail.begin(), kReplyTail.end());
            EXPECT_EQ(secondSaw[0], reply);
            EXPECT_EQ(log.back().kind, Ev::Recv);
            break;
        }
        default:
            break;
        }

        // The lent clock and serial object keep running for their holder,
        // which closes the port the scanner may have left open.
        holderTimer.setEnabled(false);
        comm.CloseComm();
        int heard = 0;
        auto holder = comm.OnComm.bind([&heard] { ++heard; });
        sio.openable = {5};
        ASSERT_EQ(comm.OpenComm(5, 9600, 0, 0), 0);
        scanClock.setInterval(100);
        scanClock.setEnabled(true);
        const int ticked = scanClock.tickCount();
        clock.after(50, [this] { sio.feed(5, kReplyHead); });
        clock.advance(2000);
        EXPECT_EQ(heard, 1);
        EXPECT_GT(scanClock.tickCount(), ticked);
        EXPECT_EQ(log.size(), events);
        scanClock.setEnabled(false);
        comm.CloseComm();
        comm.GetData();  // the holder takes what came, so the next row starts empty
    }
}

TEST_F(Scanner, ReleasedMidScanGetsNoFurtherEvents) {
    start();
    clock.advance(1000);  // inside the first probe's wait
    ASSERT_EQ(log.size(), 1u);
    ac.reset();
    clock.advance(20000);
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(scanClock.Tick.handlerCount(), 0u);
    EXPECT_EQ(comm.OnComm.handlerCount(), 0u);
}

}  // namespace
