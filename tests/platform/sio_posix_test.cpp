#include "platform/sio_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/pty.h"

namespace {

using td::PosixSio;
using td::ByteFrame;

constexpr int kPort = 3;

// --- line mode -> termios, for every data-bit count and parity ------------
// (a pseudo-terminal keeps neither CSIZE nor PARENB, so this is where those
// are checked).

TEST(SetLineMode, EveryDataBitsStopBitsAndParity) {
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    struct Parity {
        int code;
        bool enabled, odd, sticky;
    };
    const Parity parities[] = {
        {0, false, false, false}, {8, true, true, false},  {24, true, false, false},
        {40, true, true, true},   {56, true, false, true},
    };
    for (int data = 0; data < 4; ++data) {
        for (int stop : {0, 4}) {
            for (const Parity& p : parities) {
                const int mode = data | stop | p.code;
                termios t{};
                t.c_cflag = CS8 | PARENB | PARODD | CSTOPB | CMSPAR | CREAD | CLOCAL;
                ASSERT_TRUE(td::SetLineMode(t, mode)) << "mode " << mode;
                EXPECT_EQ(t.c_cflag & CSIZE, sizes[data]) << "mode " << mode;
                EXPECT_EQ((t.c_cflag & CSTOPB) != 0, stop != 0) << "mode " << mode;
                EXPECT_EQ((t.c_cflag & PARENB) != 0, p.enabled) << "mode " << mode;
                EXPECT_EQ((t.c_cflag & PARODD) != 0, p.odd) << "mode " << mode;
                EXPECT_EQ((t.c_cflag & CMSPAR) != 0, p.sticky) << "mode " << mode;
                EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL)) << "mode " << mode;
            }
        }
    }
}

TEST(SetLineMode, RejectsValuesOutsideTheCodes) {
    for (int mode : {16, 32, 48, 3 | 16, 64, 3 | 128, -1}) {
        termios t{};
        t.c_cflag = CS8 | CREAD;
        EXPECT_FALSE(td::SetLineMode(t, mode)) << "mode " << mode;
        EXPECT_EQ(t.c_cflag, tcflag_t(CS8 | CREAD)) << "mode " << mode;
    }
}

// --- against a pseudo-terminal linked as COM3 -----------------------------

class SioOnPty : public ::testing::Test {
protected:
    termios lineSettings() {
        termios t{};
        EXPECT_EQ(::tcgetattr(pty_.slaveFd(), &t), 0);
        return t;
    }

    // Reads until n bytes came or a second passed.
    ByteFrame readPort(std::size_t n) {
        ByteFrame got;
        std::uint8_t buf[1024];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            const int r = sio_.sio_read(kPort, buf, sizeof buf);
            if (r > 0) {
                got.insert(got.end(), buf, buf + r);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return got;
    }

    tdtest::PortDir dir_;
    tdtest::PtyPair& pty_ = dir_.addPty(kPort);
    PosixSio sio_;
};

TEST_F(SioOnPty, OpenMakesTheLineRaw) {
    // Spoil the settings first, as a previous user of the device might have.
    termios t = lineSettings();
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 1;
    ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0);

    ASSERT_EQ(sio_.sio_open(kPort), 0);
    const termios got = lineSettings();
    EXPECT_EQ(got.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(got.c_iflag & (ICRNL | IXON | ISTRIP | INLCR | IGNCR), 0u);
    EXPECT_EQ(got.c_oflag & OPOST, 0u);
    EXPECT_EQ(got.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(got.c_cc[VMIN], 0);
    EXPECT_EQ(got.c_cc[VTIME], 0);
}

TEST_F(SioOnPty, CloseLeavesTheLineAsItWasBeforeTheOpen) {
    // Someone else's settings: a cooked line at 4800.
    termios t = lineSettings();
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 1;
    ASSERT_EQ(::cfsetispeed(&t, B4800), 0);
    ASSERT_EQ(::cfsetospeed(&t, B4800), 0);
    ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0);
    const termios before = lineSettings();

    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 16, 3 | 4), 0);  // 115200, two stop bits
    ASSERT_EQ(sio_.sio_flowctrl(kPort, 3 | 4 | 8), 0);
    ASSERT_EQ(sio_.sio_close(kPort), 0);

    const termios after = lineSettings();
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B4800));
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(SioOnPty, BytesThatWaitedBeforeTheOpenAreNotRead) {
    // Until the bytes are in the device's input queue.
    auto waitQueued = [this] {
        pollfd pfd{pty_.slaveFd(), POLLIN, 0};
        ASSERT_EQ(::poll(&pfd, 1, 1000), 1);
    };
    const ByteFrame stale = {0x00, 0x03, 0x0A, 0x00};
    const ByteFrame fresh = {0x11, 0x22};

    pty_.writePeer(stale);  // before the first open
    waitQueued();
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    pty_.writePeer(fresh);
    EXPECT_EQ(readPort(fresh.size()), fresh);

    pty_.writePeer(stale);  // left unread at the close
    waitQueued();
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    pty_.writePeer(fresh);
    EXPECT_EQ(readPort(fresh.size()), fresh);
}

TEST_F(SioOnPty, ConfiguresRateStopBitsAndParityAsAsked) {
    struct Case {
        const char* name;
        int baud, mode;
        speed_t speed;
        int rate;
        bool twoStop, odd, sticky;
    };
    const Case cases[] = {
        {"8N1", 12, 3, B9600, 9600, false, false, false},
        {"8E2", 13, 31, B19200, 19200, true, false, false},
        {"7O1", 7, 10, B1200, 1200, false, true, false},
        {"8M1", 16, 43, B115200, 115200, false, true, true},
        {"8S2", 5, 63, B300, 300, true, false, true},
    };
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(sio_.sio_ioctl(kPort, c.baud, c.mode), 0) << c.name;
        const termios t = lineSettings();
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.name;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.name;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop) << c.name;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.name;
        EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.sticky) << c.name;
        EXPECT_EQ(sio_.sio_getbaud(kPort), c.rate) << c.name;
    }
}

TEST_F(SioOnPty, EveryBaudCodeConfiguresOrFailsCleanly) {
    const int rates[20] = {50,   75,   110,   134,   150,   300,    600,    1200,   1800,   2400,
                           4800, 7200, 9600,  19200, 38400, 57600, 115200, 230400, 460800, 921600};
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    for (int code = 0; code < 20; ++code) {
        ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
        const int r = sio_.sio_ioctl(kPort, code, 3);
        if (r == 0) {
            EXPECT_EQ(sio_.sio_getbaud(kPort), rates[code]) << "code " << code;
        } else {
            EXPECT_LT(r, 0) << "code " << code;
            EXPECT_EQ(sio_.sio_getbaud(kPort), 9600) << "a failed code changed the rate: " << code;
        }
    }
}

TEST_F(SioOnPty, InvalidCodesAndModesAreRefusedAndChangeNothing) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    const termios before = lineSettings();
    struct Case {
        int baud, mode;
    };
    for (const Case& c : {Case{20, 3}, Case{-1, 3}, Case{100, 3}, Case{12, 16}, Case{12, 64}}) {
        EXPECT_EQ(sio_.sio_ioctl(kPort, c.baud, c.mode), td::SIO_BADPARM)
            << c.baud << "/" << c.mode;
        const termios after = lineSettings();
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.baud << "/" << c.mode;
    }
    EXPECT_EQ(sio_.sio_getbaud(kPort), 9600);
}

TEST_F(SioOnPty, FlowControlModes) {
    struct Case {
        int mode;
        bool rtscts, ixon, ixoff;
    };
    const Case cases[] = {
        {3, true, false, false}, {12, false, true, true}, {15, true, true, true}, {0, false, false, false},
    };
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(sio_.sio_flowctrl(kPort, c.mode), 0) << c.mode;
        const termios t = lineSettings();
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts) << c.mode;
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon) << c.mode;
        EXPECT_EQ((t.c_iflag & IXOFF) != 0, c.ixoff) << c.mode;
    }
    EXPECT_EQ(sio_.sio_flowctrl(kPort, 16), td::SIO_BADPARM);
}

TEST_F(SioOnPty, ModemLinesOnALineWithoutThemSucceed) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    EXPECT_EQ(sio_.sio_DTR(kPort, 1), 0);
    EXPECT_EQ(sio_.sio_RTS(kPort, 1), 0);
    EXPECT_EQ(sio_.sio_DTR(kPort, 0), 0);
    EXPECT_EQ(sio_.sio_RTS(kPort, 0), 0);
}

TEST_F(SioOnPty, SecondOpenFailsWhileTheFirstHoldsThePort) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    EXPECT_EQ(sio_.sio_open(kPort), td::SIO_BUSY);  // same library
    PosixSio other;
    EXPECT_LT(other.sio_open(kPort), 0);  // another holder (as root only the lock stops it)
    std::uint8_t one[1];
    EXPECT_EQ(other.sio_read(kPort, one, 1), td::SIO_BADPORT)
        << "the failed open left the port half open";

    EXPECT_EQ(sio_.sio_close(kPort), 0);
    EXPECT_EQ(other.sio_open(kPort), 0) << "close did not release the port";
    EXPECT_LT(sio_.sio_open(kPort), 0);
    EXPECT_EQ(other.sio_close(kPort), 0);
    EXPECT_EQ(sio_.sio_open(kPort), 0);
}

TEST_F(SioOnPty, BytesPassBothWaysUnchanged) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(kPort, 500), 0);

    std::uint8_t buf[64];
    EXPECT_EQ(sio_.sio_read(kPort, buf, sizeof buf), 0) << "nothing waits yet";

    // Bytes a cooked line would change or swallow.
    const ByteFrame frame = {0x01, 0x0D, 0x0A, 0x03, 0x11, 0x13, 0x7F, 0xFF, 0x00, 0x1A, 0x04, 0x80};
    EXPECT_EQ(sio_.sio_write(kPort, frame.data(), static_cast<int>(frame.size())),
              static_cast<int>(frame.size()));
    EXPECT_EQ(pty_.readPeer(frame.size(), 1000), frame);

    pty_.writePeer(frame);
    EXPECT_EQ(readPort(frame.size()), frame);
    EXPECT_EQ(sio_.sio_read(kPort, buf, sizeof buf), 0) << "read more than was sent";
}

TEST_F(SioOnPty, ReadTakesNoMoreThanTheBufferHolds) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ByteFrame frame(10);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i + 1);
    }
    pty_.writePeer(frame);
    std::uint8_t buf[8] = {};
    int got = 0;
    for (int tries = 0; tries < 200 && got == 0; ++tries) {
        got = sio_.sio_read(kPort, buf, 4);
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(got, 4);
    EXPECT_EQ(buf[4], 0) << "wrote past the given length";
    EXPECT_EQ(readPort(6), ByteFrame(frame.begin() + 4, frame.end()));
}

TEST_F(SioOnPty, WriteStopsAtItsTimeOutWhenThePeerReadsNothing) {
    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    const int timeoutMs = 150;
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(kPort, timeoutMs), 0);
    const ByteFrame big(4 * 1024 * 1024, 0x55);  // far more than a pty buffers

    const auto start = Clock::now();
    const int r = sio_.sio_write(kPort, big.data(), static_cast<int>(big.size()));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GT(r, 0) << "the bytes the line took count";
    EXPECT_LT(r, static_cast<int>(big.size()));
    EXPECT_GE(elapsed.count(), timeoutMs - 10);
    EXPECT_LT(elapsed.count(), 2 * timeoutMs + 500);

    // The line is full now: with no time-out nothing more goes out, at once.
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(kPort, 0), 0);
    const auto again = Clock::now();
    EXPECT_EQ(sio_.sio_write(kPort, big.data(), 1), td::SIO_WRITETIMEOUT);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - again).count(), 500);
}

TEST_F(SioOnPty, WriteTimeOutsArePerPort) {
    tdtest::PtyPair& com4 = dir_.addPty(4);
    (void)com4;
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_open(4), 0);
    std::uint32_t ms = 99;
    ASSERT_EQ(sio_.sio_GetWriteTimeouts(kPort, &ms), 0);
    EXPECT_EQ(ms, 0u);
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(kPort, 512), 0);
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(4, 1707), 0);
    ASSERT_EQ(sio_.sio_GetWriteTimeouts(kPort, &ms), 0);
    EXPECT_EQ(ms, 512u);
    ASSERT_EQ(sio_.sio_GetWriteTimeouts(4, &ms), 0);
    EXPECT_EQ(ms, 1707u);

    // A fresh open starts again from 0.
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_GetWriteTimeouts(kPort, &ms), 0);
    EXPECT_EQ(ms, 0u);
}

TEST_F(SioOnPty, PeerGoingAwayWhileOpen) {
    using Clock = std::chrono::steady_clock;
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    const int timeoutMs = 200;
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(kPort, timeoutMs), 0);
    pty_.closePeer();

    std::uint8_t buf[64];
    EXPECT_LE(sio_.sio_read(kPort, buf, sizeof buf), 0);
    const ByteFrame frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    const auto start = Clock::now();
    EXPECT_LT(sio_.sio_write(kPort, frame.data(), static_cast<int>(frame.size())), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              2 * timeoutMs + 500);
    sio_.sio_DTR(kPort, 1);  // results do not matter; they must not crash
    sio_.sio_RTS(kPort, 0);
    sio_.sio_getbaud(kPort);
    EXPECT_EQ(sio_.sio_close(kPort), 0);
    EXPECT_LT(sio_.sio_read(kPort, buf, sizeof buf), 0);
}

// --- ports that do not open ------------------------------------------------

TEST(SioOpen, PortsThatAreNotThereDoNotOpen) {
    tdtest::PortDir dir;
    dir.link(1, dir.path() + "/nowhere");  // a link that points nowhere
    const std::string plain = dir.path() + "/plain-file";
    std::ofstream(plain) << "not a terminal";
    dir.link(2, plain);                      // not a tty
    dir.link(4, dir.path());                 // a folder
    PosixSio sio;
    for (int port : {1, 2, 4, 5 /* no COM5 at all */, 0, -1}) {
        EXPECT_LT(sio.sio_open(port), 0) << "COM" << port;
        std::uint8_t b = 0;
        EXPECT_LT(sio.sio_read(port, &b, 1), 0) << "COM" << port << " counts as open";
    }
}

TEST(SioOpen, CallsOnAPortThatIsNotOpenFailWithoutHarm) {
    tdtest::PortDir dir;
    dir.addPty(6);
    PosixSio sio;
    std::uint8_t buf[4] = {1, 2, 3, 4};
    std::uint32_t ms = 77;
    for (int port : {6, 7, 0}) {  // 6 exists but was never opened
        EXPECT_LT(sio.sio_close(port), 0);
        EXPECT_EQ(sio.sio_ioctl(port, 12, 3), td::SIO_BADPORT);
        EXPECT_EQ(sio.sio_flowctrl(port, 0), td::SIO_BADPORT);
        EXPECT_LT(sio.sio_DTR(port, 1), 0);
        EXPECT_LT(sio.sio_RTS(port, 1), 0);
        EXPECT_LE(sio.sio_getbaud(port), 0);
        EXPECT_LT(sio.sio_read(port, buf, 4), 0);
        EXPECT_LT(sio.sio_write(port, buf, 4), 0);
        EXPECT_LT(sio.sio_GetWriteTimeouts(port, &ms), 0);
        EXPECT_LT(sio.sio_SetWriteTimeouts(port, 100), 0);
    }
    EXPECT_EQ(ms, 77u);
    // Closing twice is as harmless as closing never.
    ASSERT_EQ(sio.sio_open(6), 0);
    EXPECT_EQ(sio.sio_close(6), 0);
    EXPECT_LT(sio.sio_close(6), 0);
    EXPECT_EQ(sio.sio_open(6), 0);
}

}  // namespace
