/*
 * Tests a serial-port layer over termios: its mode decoding, its timing and its calls on a port.
 * The pure functions are checked on plain structs, the rest on a pseudo-terminal linked as COM3,
 * whose settings the tests read through a descriptor of their own. The usual path is open,
 * configure, transfer, close. An open alone changes no line setting; the first configuration makes
 * the line raw and drops waiting input; the close waits for written bytes to leave and then
 * restores the settings found. Subclasses of PosixSio replace single line, queue or clock steps to
 * bring about failures and exact timings.
 */
#include "platform/sio_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sio_rate.h"
#include "tests/support/pty.h"
#include "tests/support/virtual_clock.h"

namespace {

using td::PosixSio;
using td::ByteFrame;

constexpr int kPort = 3;

// --- line mode -> termios, for every data-bit count and parity ------------
// (a pseudo-terminal keeps neither CSIZE nor PARENB, so this is where those
// are checked).

TEST(SetLineMode, EveryDataBitsStopBitsAndParity) {
    // The low two bits of the mode are the index here: 0 is five data bits, 3 is eight.
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    struct Parity {
        int code;
        bool enabled, odd, sticky;
    };
    // Parity takes the bits from 8 up: 8 switches it on, 16 more makes it even, 32 more makes it
    // sticky. So 24 is even, 40 is mark (odd and sticky) and 56 is space (even and sticky).
    const Parity parities[] = {
        {0, false, false, false}, {8, true, true, false},  {24, true, false, false},
        {40, true, true, true},   {56, true, false, true},
    };
    for (int data = 0; data < 4; ++data) {
        for (int stop : {0, 4}) {
            for (const Parity& p : parities) {
                // The three fields do not overlap, so they can be or-ed: 3 | 4 | 24 = 31 is eight
                // data bits, two stop bits, even parity. The loops try 4 * 2 * 5 = 40 modes.
                const int mode = data | stop | p.code;
                termios t{};
                // Starts with every flag of interest set, so that clearing is tested as well as
                // setting: mode 0 has to turn CS8 into CS5 and drop the two-stop and all parity
                // flags. CREAD and CLOCAL are not part of the mode and must survive.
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
    // 16, 32, 48 and 19 carry parity details without the enabling 8; 64 and 131 have bits above
    // the six in use; -1 has all bits set. A refusal must also leave the struct as it was, with no
    // half-applied mode.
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
    // Settings belong to the terminal and not to a descriptor, so this sees what sio_ did through
    // its own one. A failure is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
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
            // Asks for a whole buffer and not for the n - got.size() still missing. Surplus bytes
            // therefore end up in the result and make the caller's comparison fail. An error is
            // treated like an idle line and tried again until the deadline, when the result is
            // simply short.
            const int r = sio_.sio_read(kPort, buf, sizeof buf);
            if (r > 0) {
                got.insert(got.end(), buf, buf + r);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return got;
    }

    // The order of these members matters: pty_ refers to a pair made by dir_, and sio_ is given
    // the path of locks_. Destruction runs backwards, so sio_ goes while the terminal and the lock
    // folder still exist.
    tdtest::PortDir dir_;
    tdtest::PtyPair& pty_ = dir_.addPty(kPort);
    tdtest::TempFolder locks_;
    PosixSio sio_{locks_.path()};
};

// Every setting of a line, the exact rates included.
void expectSameLine(int fd, const termios& before, const td::sio_rate::Rates& rates,
                    const std::string& what) {
    termios now{};
    // An ASSERT here leaves this helper only; the calling test goes on.
    ASSERT_EQ(::tcgetattr(fd, &now), 0);
    EXPECT_EQ(now.c_iflag, before.c_iflag) << what;
    EXPECT_EQ(now.c_oflag, before.c_oflag) << what;
    EXPECT_EQ(now.c_cflag, before.c_cflag) << what;
    EXPECT_EQ(now.c_lflag, before.c_lflag) << what;
    for (int i = 0; i < NCCS; ++i) {
        EXPECT_EQ(now.c_cc[i], before.c_cc[i]) << what << ", c_cc[" << i << "]";
    }
    // Rates are compared apart from the flags, because one without a Bxxx constant, such as 7200,
    // cannot be told from a speed_t.
    const td::sio_rate::Rates nowRates = td::sio_rate::ReadRates(fd);
    EXPECT_EQ(nowRates.input, rates.input) << what;
    EXPECT_EQ(nowRates.output, rates.output) << what;
}

TEST_F(SioOnPty, FirstConfigurationMakesTheLineRawWhateverItWasBefore) {
    // The settings a previous user of the device may have left, the
    // line-error flags set in one row and clear in the other.
    struct Case {
        const char* name;
        tcflag_t errorFlags;
    };
    const Case cases[] = {
        {"parity checked, marked, ignored", INPCK | IGNPAR | PARMRK},
        {"parity flags clear", 0},
    };
    for (const Case& c : cases) {
        termios t = lineSettings();
        t.c_lflag |= ICANON | ECHO | ISIG;
        // Clears the three error flags before adding the row's own. Both rows run on the same
        // terminal, so flags left from an earlier row would otherwise leak in.
        t.c_iflag = (t.c_iflag & ~(INPCK | IGNPAR | PARMRK)) | ICRNL | IXON | c.errorFlags;
        t.c_oflag |= OPOST | ONLCR;
        t.c_cc[VMIN] = 1;
        ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0) << c.name;
        // tcsetattr reports success when it could make just some of the changes, so the flags are
        // read back. Without this the checks below could pass on a line that never had them set.
        ASSERT_EQ(lineSettings().c_iflag & (INPCK | IGNPAR | PARMRK), c.errorFlags) << c.name;

        ASSERT_EQ(sio_.sio_open(kPort), 0) << c.name;
        // Code 12 with mode 3 is 9600, eight data bits, no parity, one stop bit. This call, not
        // the open, is what makes the line raw.
        ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0) << c.name;
        const termios got = lineSettings();
        EXPECT_EQ(got.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.name;
        EXPECT_EQ(got.c_iflag & (ICRNL | IXON | ISTRIP | INLCR | IGNCR), 0u) << c.name;
        // Bytes with a parity or framing error arrive as received.
        EXPECT_EQ(got.c_iflag & (INPCK | IGNPAR | PARMRK), 0u) << c.name;
        EXPECT_EQ(got.c_oflag & OPOST, 0u) << c.name;
        EXPECT_EQ(got.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD)) << c.name;
        // With VMIN and VTIME both 0 a read on a raw line returns at once with whatever is there,
        // so an idle port cannot block the caller. VMIN was set to 1 above to make the change
        // visible.
        EXPECT_EQ(got.c_cc[VMIN], 0) << c.name;
        EXPECT_EQ(got.c_cc[VTIME], 0) << c.name;
        ASSERT_EQ(sio_.sio_close(kPort), 0) << c.name;
    }
}

TEST_F(SioOnPty, AnOpenAndCloseLeaveTheDeviceAsFound) {
    // Another program has the line cooked at 4800 and input it has not read.
    termios t = lineSettings();
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL | INPCK | PARMRK;
    t.c_cc[VMIN] = 1;
    ASSERT_EQ(::cfsetispeed(&t, B4800), 0);
    ASSERT_EQ(::cfsetospeed(&t, B4800), 0);
    ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0);
    const termios before = lineSettings();
    const td::sio_rate::Rates rates = td::sio_rate::ReadRates(pty_.slaveFd());
    // The line is canonical here, where input becomes available only when a line is complete;
    // hence the newline at the end.
    const ByteFrame unread = {0x41, 0x42, 0x43, 0x0A};
    pty_.writePeer(unread);
    ASSERT_TRUE(pty_.waitQueued(static_cast<int>(unread.size()), 1000));

    ASSERT_EQ(sio_.sio_open(kPort), 0);
    // Compared while the port is open as well: another program may still be using the line, so
    // settings may change only once a configuration is asked for.
    expectSameLine(pty_.slaveFd(), before, rates, "while open");
    EXPECT_EQ(pty_.queuedInput(), static_cast<int>(unread.size())) << "the open took the input";
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    expectSameLine(pty_.slaveFd(), before, rates, "after the close");
    EXPECT_EQ(pty_.exclusiveFlag(), 0);
    EXPECT_EQ(pty_.queuedInput(), static_cast<int>(unread.size())) << "the close took the input";

    // The other program changes its line while we have the port unused: a
    // close that changed nothing puts nothing back.
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    // Changed through the test's own descriptor after the open, so whatever the open noted about
    // the line still says 4800. Since no configuration followed, the close has nothing to undo and
    // must leave 2400 in place.
    termios changed = lineSettings();
    ASSERT_EQ(::cfsetispeed(&changed, B2400), 0);
    ASSERT_EQ(::cfsetospeed(&changed, B2400), 0);
    ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &changed), 0);
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    const termios after = lineSettings();
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B2400)) << "the close put old settings back";
}

TEST_F(SioOnPty, CloseLeavesTheLineAsItWasBeforeTheOpen) {
    // Someone else's settings: a cooked line at 4800, or one at a rate that
    // has no Bxxx constant (the driver's "other" rate).
    struct Case {
        const char* name;
        speed_t speed;         // B0: the custom rate
        std::uint32_t custom;
    };
    const Case cases[] = {{"cooked at 4800", B4800, 0}, {"custom 7200", B0, 7200}};
    for (const Case& c : cases) {
        termios t = lineSettings();
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_oflag |= OPOST | ONLCR;
        t.c_cc[VMIN] = 1;
        // B0 is only the table's mark for a custom rate. As a real speed it means hang up, so it
        // is never handed to cfsetispeed or cfsetospeed.
        if (c.speed != B0) {
            ASSERT_EQ(::cfsetispeed(&t, c.speed), 0);
            ASSERT_EQ(::cfsetospeed(&t, c.speed), 0);
        }
        ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0) << c.name;
        if (c.speed == B0) {
            // Comes after tcsetattr, which writes the speed held in its struct along with the
            // flags and would overwrite a custom rate set earlier.
            ASSERT_EQ(td::sio_rate::SetCustomRate(pty_.slaveFd(), c.custom), 0) << c.name;
        }
        const termios before = lineSettings();
        const td::sio_rate::Rates rates = td::sio_rate::ReadRates(pty_.slaveFd());

        ASSERT_EQ(sio_.sio_open(kPort), 0) << c.name;
        ASSERT_EQ(sio_.sio_ioctl(kPort, 16, 3 | 4), 0) << c.name;  // 115200, two stop bits
        // 15 turns on RTS/CTS and XON/XOFF together. With the call above, the close has the rate,
        // stop bits, raw mode and both kinds of flow control to take back.
        ASSERT_EQ(sio_.sio_flowctrl(kPort, 3 | 4 | 8), 0) << c.name;
        ASSERT_EQ(sio_.sio_close(kPort), 0) << c.name;

        expectSameLine(pty_.slaveFd(), before, rates, c.name);
        if (c.speed != B0) {
            const termios after = lineSettings();
            EXPECT_EQ(::cfgetospeed(&after), c.speed) << c.name;
        } else {
            // No speed_t stands for 7200, so this row needs the numeric rate.
            EXPECT_EQ(td::sio_rate::ReadRate(pty_.slaveFd()), long(c.custom)) << c.name;
        }
    }
}

TEST_F(SioOnPty, BytesThatWaitedBeforeThePortWasPutToUseAreNotRead) {
    const ByteFrame stale = {0x00, 0x03, 0x0A, 0x00};
    // Shares no byte with the stale input, and readPort returns surplus bytes too, so a stale byte
    // that survives shows in the comparison.
    const ByteFrame fresh = {0x11, 0x22};

    pty_.writePeer(stale);  // before the first open
    ASSERT_TRUE(pty_.waitQueued(static_cast<int>(stale.size()), 1000));
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    // Written after the configuration on purpose: sent before it, these bytes would be dropped
    // along with the stale ones.
    pty_.writePeer(fresh);
    EXPECT_EQ(readPort(fresh.size()), fresh);

    // Only the first configuration empties the queue: what comes later is kept.
    pty_.writePeer(fresh);
    ASSERT_TRUE(pty_.waitQueued(static_cast<int>(fresh.size()), 1000));
    // Goes from 9600 to 19200, a real change of the line, so the bytes have to survive more than a
    // repeated setting.
    ASSERT_EQ(sio_.sio_ioctl(kPort, 13, 3), 0);
    ASSERT_EQ(sio_.sio_flowctrl(kPort, 0), 0);
    EXPECT_EQ(readPort(fresh.size()), fresh);

    pty_.writePeer(stale);  // left unread at the close
    ASSERT_TRUE(pty_.waitQueued(static_cast<int>(stale.size()), 1000));
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    // After a new open this counts as the first configuration again, so the bytes left over from
    // the previous session are dropped.
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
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
    // The modes add up from data bits, stop bits and parity: 31 = 3 + 4 + 24, 10 = 2 + 8, 43 = 3 +
    // 40, 63 = 3 + 4 + 56. Data bits and the parity-enable flag have no column, since a
    // pseudo-terminal does not keep them.
    const Case cases[] = {
        {"8N1", 12, 3, B9600, 9600, false, false, false},
        {"8E2", 13, 31, B19200, 19200, true, false, false},
        {"7O1", 7, 10, B1200, 1200, false, true, false},
        {"8M1", 16, 43, B115200, 115200, false, true, true},
        {"8S2", 5, 63, B300, 300, true, false, true},
    };
    // One open serves all rows, so each configuration has to clear what the row before set: 7O1
    // must drop the second stop bit of 8E2, and 8S2 the PARODD of 8M1.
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

TEST_F(SioOnPty, EveryBaudCodeConfiguresAndReadsBack) {
    struct Case {
        int code, rate;
        speed_t speed;  // B0: no Bxxx constant
    };
    const Case cases[] = {
        {0, 50, B50},          {1, 75, B75},          {2, 110, B110},          {3, 134, B134},
        {4, 150, B150},        {5, 300, B300},        {6, 600, B600},          {7, 1200, B1200},
        {8, 1800, B1800},      {9, 2400, B2400},      {10, 4800, B4800},       {11, 7200, B0},
        {12, 9600, B9600},     {13, 19200, B19200},   {14, 38400, B38400},     {15, 57600, B57600},
        {16, 115200, B115200}, {17, 230400, B230400}, {18, 460800, B460800},   {19, 921600, B921600},
    };
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    for (const Case& c : cases) {
        // From another rate each time, so a code that changes nothing shows.
        const int from = c.code == 12 ? 13 : 12;
        // Code 12 itself starts from 13 (19200), the others from 12 (9600).
        ASSERT_EQ(sio_.sio_ioctl(kPort, from, 3), 0) << "code " << c.code;
        ASSERT_EQ(sio_.sio_ioctl(kPort, c.code, 3), 0) << "code " << c.code;
        EXPECT_EQ(sio_.sio_getbaud(kPort), c.rate) << "code " << c.code;
        // Read from the terminal itself, so that sio_getbaud cannot pass by merely returning the
        // number for the code it was given.
        const td::sio_rate::Rates rates = td::sio_rate::ReadRates(pty_.slaveFd());
        EXPECT_EQ(rates.output, c.rate) << "code " << c.code;
        EXPECT_EQ(rates.input, c.rate) << "code " << c.code;
        if (c.speed != B0) {
            const termios t = lineSettings();
            EXPECT_EQ(::cfgetospeed(&t), c.speed) << "code " << c.code;
        }
    }
}

TEST_F(SioOnPty, RateChangesMoveInputAndOutputTogether) {
    struct Case {
        int from, to, rate;
    };
    // 11 = 7200, the rate without a Bxxx constant.
    const Case cases[] = {{11, 12, 9600}, {11, 16, 115200}, {11, 0, 50}, {12, 11, 7200}, {11, 11, 7200}};
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    for (const Case& c : cases) {
        ASSERT_EQ(sio_.sio_ioctl(kPort, c.from, 3), 0) << c.from << " -> " << c.to;
        ASSERT_EQ(sio_.sio_ioctl(kPort, c.to, 3), 0) << c.from << " -> " << c.to;
        // Input and output speeds are checked one by one because they can differ on a terminal. If
        // 11 -> 12 moved the output alone, the input would still read 7200. The 11 -> 11 row sets
        // the custom rate on a line that already has it.
        const td::sio_rate::Rates rates = td::sio_rate::ReadRates(pty_.slaveFd());
        EXPECT_EQ(rates.input, c.rate) << c.from << " -> " << c.to;
        EXPECT_EQ(rates.output, c.rate) << c.from << " -> " << c.to;
    }
}

TEST_F(SioOnPty, InvalidCodesAndModesAreRefusedAndChangeNothing) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    const termios before = lineSettings();
    struct Case {
        int baud, mode;
    };
    // 20 is one past the last code, 19. In each pair one half is valid, so a refusal must come
    // before either half is applied: 12 with mode 16 may not set the rate and then fail.
    for (const Case& c : {Case{20, 3}, Case{-1, 3}, Case{100, 3}, Case{12, 16}, Case{12, 64}}) {
        EXPECT_EQ(sio_.sio_ioctl(kPort, c.baud, c.mode), td::SIO_BADPARM)
            << c.baud << "/" << c.mode;
        const termios after = lineSettings();
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.baud << "/" << c.mode;
    }
    EXPECT_EQ(sio_.sio_getbaud(kPort), 9600);
}

// The read-back after a change that was accepted fails (a device that went
// away in between, say).
class FailingReadBackSio : public PosixSio {
public:
    using PosixSio::PosixSio;
    // Off at first, so that the open and its own reading of the line succeed; the test switches it
    // on just for the call under test.
    bool failReadBack = false;

protected:
    // Fails once per accepted change: clearing changed_ lets the next reads through, so the code
    // that puts the line back is not hindered by the same fault.
    int getLine(int fd, termios& t) const override {
        if (failReadBack && changed_) {
            changed_ = false;
            errno = EIO;
            return -1;
        }
        return PosixSio::getLine(fd, t);
    }
    int setLine(int fd, const termios& t) const override {
        const int r = PosixSio::setLine(fd, t);
        // A refused setLine leaves the flag clear, since there is then no change whose read-back
        // could fail.
        changed_ = r == 0;
        return r;
    }

private:
    // Carries the news from setLine to getLine; mutable because both overrides are const.
    mutable bool changed_ = false;
};

TEST_F(SioOnPty, AConfigurationThatFailsAfterAChangePutsTheLineBack) {
    struct Case {
        const char* name;
        std::function<int(PosixSio&)> call;
    };
    const Case cases[] = {
        {"rate and mode, 9600 8N2", [](PosixSio& s) { return s.sio_ioctl(kPort, 12, 3 | 4); }},
        {"custom rate 7200", [](PosixSio& s) { return s.sio_ioctl(kPort, 11, 3); }},
        {"flow control", [](PosixSio& s) { return s.sio_flowctrl(kPort, 3 | 4 | 8); }},
    };
    for (const Case& c : cases) {
        // Someone else's cooked line at 4800.
        termios t = lineSettings();
        t.c_lflag |= ICANON | ECHO;
        t.c_iflag |= ICRNL;
        ASSERT_EQ(::cfsetispeed(&t, B4800), 0);
        ASSERT_EQ(::cfsetospeed(&t, B4800), 0);
        ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0) << c.name;
        const termios before = lineSettings();
        const td::sio_rate::Rates rates = td::sio_rate::ReadRates(pty_.slaveFd());

        // A new object for each row, so that the call under test is the first configuration of its
        // port and starts from the cooked line.
        FailingReadBackSio sio(locks_.path());
        ASSERT_EQ(sio.sio_open(kPort), 0) << c.name;
        sio.failReadBack = true;
        EXPECT_EQ(c.call(sio), td::SIO_IOERROR) << c.name;
        sio.failReadBack = false;
        // Checked before the close: the failing call itself has to restore the line, and the close
        // must then leave it alone.
        expectSameLine(pty_.slaveFd(), before, rates, c.name);
        ASSERT_EQ(sio.sio_close(kPort), 0) << c.name;
        expectSameLine(pty_.slaveFd(), before, rates, std::string(c.name) + ", after the close");
    }
}

TEST_F(SioOnPty, FlowControlModes) {
    struct Case {
        int mode;
        bool rtscts, ixon, ixoff;
    };
    // 3 stands for RTS/CTS and 12 for XON/XOFF in both directions. The row with 0 follows the one
    // with 15, so it also shows that all three flags are cleared again.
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
    // A pseudo-terminal has no DTR or RTS. The calls still return 0, so callers need no special
    // case for such a line; a line that is gone is told apart in the next test.
    EXPECT_EQ(sio_.sio_DTR(kPort, 1), 0);
    EXPECT_EQ(sio_.sio_RTS(kPort, 1), 0);
    EXPECT_EQ(sio_.sio_DTR(kPort, 0), 0);
    EXPECT_EQ(sio_.sio_RTS(kPort, 0), 0);
}

TEST_F(SioOnPty, ModemLinesOnAHungUpLineAreErrors) {
    // The device is gone (EIO): that is no "line without modem lines".
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    pty_.closePeer();
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    const Case cases[] = {
        {"DTR on", [this] { return sio_.sio_DTR(kPort, 1); }},
        {"DTR off", [this] { return sio_.sio_DTR(kPort, 0); }},
        {"RTS on", [this] { return sio_.sio_RTS(kPort, 1); }},
        {"RTS off", [this] { return sio_.sio_RTS(kPort, 0); }},
        {"read", [this] {
             // An idle line gives 0, so a hung-up one has to give an error or the caller would go
             // on polling a dead device.
             std::uint8_t buf[16];
             return sio_.sio_read(kPort, buf, sizeof buf);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), td::SIO_IOERROR) << c.name;
    }
}

TEST_F(SioOnPty, APortHeldExclusivelyByAnotherIsBusyAndKeepsItsFlag) {
    // The flag belongs to the terminal, not to a descriptor, so setting it here acts like another
    // program that holds the port.
    ASSERT_EQ(::ioctl(pty_.slaveFd(), TIOCEXCL), 0);  // the other holder
    EXPECT_EQ(sio_.sio_open(kPort), td::SIO_BUSY);
    EXPECT_EQ(pty_.exclusiveFlag(), 1);
    // Closing after a refused open must do nothing: clearing the flag here would take away the
    // other holder's exclusive use.
    sio_.sio_close(kPort);
    EXPECT_EQ(pty_.exclusiveFlag(), 1) << "our close cleared the other holder's flag";
    EXPECT_FALSE(locks_.has(pty_.lockFileName())) << "a busy open left a lock file";

    ASSERT_EQ(::ioctl(pty_.slaveFd(), TIOCNXCL), 0);  // the other holder lets go
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    EXPECT_EQ(pty_.exclusiveFlag(), 1) << "the open did not take the port exclusively";
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    EXPECT_EQ(pty_.exclusiveFlag(), 0) << "the close kept our flag";
}

TEST_F(SioOnPty, OpenHoldsTheDevicesLockFileUnderEveryName) {
    // COM8 links to the COM3 link, COM9 to the device itself: one device, one lock.
    dir_.link(8, dir_.path() + "/COM3");
    dir_.link(9, pty_.slavePath());
    // The lock is named after the device and not after the COM number. Otherwise two names for one
    // device would give two locks, and both opens would succeed.
    const std::string lock = pty_.lockFileName();
    for (int port : {kPort, 8, 9}) {
        ASSERT_EQ(sio_.sio_open(port), 0) << "COM" << port;
        EXPECT_EQ(sio_.lockFileOf(port), locks_.path() + "/" + lock) << "COM" << port;
        // The lock holds this process's id, by which others can tell whether the holder still
        // runs.
        EXPECT_EQ(locks_.readFile(lock), tdtest::HdbLockText(::getpid())) << "COM" << port;
        ASSERT_EQ(sio_.sio_close(port), 0) << "COM" << port;
        EXPECT_FALSE(locks_.has(lock)) << "COM" << port << ": the close left the lock";
    }
}

TEST_F(SioOnPty, ALiveLockMakesThePortBusyAndAStaleOneIsTakenOver) {
    tdtest::LiveProcess other;
    dir_.link(8, pty_.slavePath());
    // The id of a process that is running, which is what makes this lock a live one.
    const std::string live = tdtest::HdbLockText(other.pid());
    locks_.writeFile(pty_.lockFileName(), live);
    for (int port : {kPort, 8}) {
        EXPECT_EQ(sio_.sio_open(port), td::SIO_BUSY) << "COM" << port;
        sio_.sio_close(port);
        // Neither the refused open nor the close after it may rewrite or remove a lock that
        // belongs to someone else.
        EXPECT_EQ(locks_.readFile(pty_.lockFileName()), live) << "COM" << port;
        // The refused open must not leave the terminal marked exclusive either, or the real holder
        // could no longer open it a second time.
        EXPECT_EQ(pty_.exclusiveFlag(), 0) << "COM" << port;
    }

    // The process named here has ended, so the lock no longer protects anything and the open
    // replaces its text with our own id.
    locks_.writeFile(pty_.lockFileName(), tdtest::HdbLockText(tdtest::EndedProcessId()));
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    EXPECT_EQ(locks_.readFile(pty_.lockFileName()), tdtest::HdbLockText(::getpid()));
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    EXPECT_FALSE(locks_.has(pty_.lockFileName()));
}

TEST_F(SioOnPty, AFailedOpenLeavesTheHoldersLock) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    // A second object in the same process: the lock names our own id, yet this open has to be
    // refused. Finding one's own id in a lock is therefore no reason to take it over.
    PosixSio other(locks_.path());
    EXPECT_EQ(other.sio_open(kPort), td::SIO_BUSY);
    other.sio_close(kPort);
    EXPECT_EQ(locks_.readFile(pty_.lockFileName()), tdtest::HdbLockText(::getpid()));
    EXPECT_EQ(sio_.lockFileOf(kPort), locks_.path() + "/" + pty_.lockFileName());
    ASSERT_EQ(sio_.sio_close(kPort), 0);
    EXPECT_FALSE(locks_.has(pty_.lockFileName()));
}

TEST_F(SioOnPty, WithoutALockFolderThePortOpensWithoutALock) {
    locks_.writeFile("not-a-folder", "");
    // One path does not exist and the other is a plain file. In both cases the port works as
    // usual, and lockFileOf gives an empty string to show that no lock is held.
    for (const std::string& folder : {locks_.path() + "/missing", locks_.path() + "/not-a-folder"}) {
        PosixSio sio(folder);
        ASSERT_EQ(sio.sio_open(kPort), 0) << folder;
        EXPECT_EQ(sio.lockFileOf(kPort), "") << folder;
        EXPECT_EQ(sio.sio_ioctl(kPort, 12, 3), 0) << folder;
        EXPECT_EQ(sio.sio_close(kPort), 0) << folder;
    }
}

// --- close lets the last frame drain before the settings go back ----------

TEST(CharacterTimeUs, StartDataParityAndStopBitsAtTheRate) {
    struct Case {
        const char* name;
        tcflag_t cflag;
        long rate;
        std::uint32_t us;
    };
    // The time is the number of bits on the line divided by the rate, rounded up to a whole
    // microsecond. 8N1 has 1 + 8 + 1 = 10 bits, at 9600 that is 1041.7, so 1042; 8E2 has 12 bits,
    // at 300 exactly 40000; 6N2 has 9 bits, at 115200 78.1, so 79. A rate of 0 or below gives 0
    // and no division.
    const Case cases[] = {
        {"8N1 at 9600", CS8, 9600, 1042},
        {"8N1 at 300", CS8, 300, 33334},
        {"8E2 at 300", CS8 | PARENB | CSTOPB, 300, 40000},
        {"8O1 at 600", CS8 | PARENB | PARODD, 600, 18334},
        {"7E1 at 1200", CS7 | PARENB, 1200, 8334},
        {"5N1 at 50", CS5, 50, 140000},
        {"6N2 at 115200", CS6 | CSTOPB, 115200, 79},
        {"rate unknown", CS8, -1, 0},
        {"rate 0", CS8, 0, 0},
    };
    for (const Case& c : cases) {
        termios t{};
        t.c_cflag = c.cflag | CREAD | CLOCAL;
        EXPECT_EQ(td::CharacterTimeUs(t, c.rate), c.us) << c.name;
    }
}

TEST(WaitForOutputDrain, WaitsAsLongAsTheQueuedBytesNeedPlusTheTimeOut) {
    constexpr long kNever = -1;
    struct Case {
        const char* name;
        std::uint32_t firstTick;
        std::uint32_t charTimeUs;  // on the line, as the wait is told
        std::uint32_t timeoutMs;
        long bytes;                // queued at the start
        long leavesEveryUs;        // one byte leaves per this many us; 0: all at once, at emptiesAt
        long emptiesAt;            // ms after the start, or kNever
        bool unreadable;
        bool drained;
        std::uint64_t endsAt;
    };
    // The rows fit a look every 5 ms: a queue empty at 32 is noticed at 35, and a 12 ms limit ends
    // with a pause of 2. The limit is the line time rounded up to milliseconds plus the time-out:
    // 8 * 33334 us = 266.7, so 267 + 100 = 367. Bytes that do leave at that rate are gone at the
    // look at 270. In the wrapping row the counter passes 0 after 21 ms, so elapsed time has to
    // come from an unsigned difference.
    const Case cases[] = {
        {"empty at once", 0, 0, 100, 7, 0, 0, false, true, 0},
        {"empties after 30 ms", 0, 0, 100, 7, 0, 30, false, true, 30},
        {"empties between two looks", 0, 0, 100, 7, 0, 32, false, true, 35},
        {"empties at the deadline", 0, 0, 100, 7, 0, 100, false, true, 100},
        {"never empties", 0, 0, 100, 7, 0, kNever, false, false, 100},
        {"short time-out, no oversleeping", 0, 0, 12, 7, 0, kNever, false, false, 12},
        {"no time-out: no wait", 0, 0, 0, 7, 0, kNever, false, false, 0},
        {"queue cannot be read", 0, 0, 100, 7, 0, kNever, true, false, 0},
        {"tick counter wraps meanwhile", 0xFFFFFFFFu - 20, 0, 100, 7, 0, kNever, false, false, 100},
        // A request at the slow rates: longer on the line than the time-out.
        {"8 bytes leave at 300 bit/s, 8N1", 0, 33334, 100, 8, 33334, kNever, false, true, 270},
        {"8 bytes leave at 300 bit/s, 8E2", 0, 40000, 100, 8, 40000, kNever, false, true, 320},
        {"8 bytes leave at 600 bit/s, 8N1", 0, 16667, 100, 8, 16667, kNever, false, true, 135},
        {"8 bytes stay at 300 bit/s: line time and time-out", 0, 33334, 100, 8, 0, kNever, false, false, 367},
        {"8 bytes stay at 600 bit/s: line time and time-out", 0, 16667, 100, 8, 0, kNever, false, false, 234},
        {"line time bounds the wait with no time-out", 0, 33334, 0, 8, 0, kNever, false, false, 267},
    };
    for (const Case& c : cases) {
        tdtest::VirtualClock clock(c.firstTick);
        // Plays the output queue. -1 means that it cannot be read, which ends the wait at once as
        // not drained.
        const auto queued = [&]() -> long {
            if (c.unreadable) {
                return -1;
            }
            if (c.leavesEveryUs > 0) {
                // Elapsed microseconds over the time per byte, rounded down: at 265 ms and 33334
                // us seven bytes have left, at 270 ms all eight.
                const long gone = static_cast<long>(clock.now() * 1000 / c.leavesEveryUs);
                return std::max(0L, c.bytes - gone);
            }
            return c.emptiesAt != kNever && clock.now() >= static_cast<std::uint64_t>(c.emptiesAt) ? 0 : c.bytes;
        };
        const auto sleep = [&](std::uint32_t ms) {
            // Time moves only through this call, so a pause of 0 would keep the wait looping at
            // the same instant.
            ASSERT_GT(ms, 0u) << c.name;
            clock.advance(ms);
        };
        EXPECT_EQ(td::WaitForOutputDrain(queued, c.charTimeUs, c.timeoutMs, clock, sleep), c.drained) << c.name;
        EXPECT_EQ(clock.now(), c.endsAt) << c.name;
    }
}

// The device's output queue as the test says it is; the line's settings are
// recorded at every look.
class QueueingSio : public PosixSio {
public:
    using PosixSio::PosixSio;
    std::function<long()> queue;
    // These records are mutable because outputQueued is const.
    mutable int fdSeen = -1;
    mutable std::vector<speed_t> speedsSeen;

protected:
    long outputQueued(int fd) const override {
        termios t{};
        ::tcgetattr(fd, &t);
        fdSeen = fd;
        // The speed at the moment of the look tells whether the close had already put the old
        // settings back, which would send the remaining bytes at the wrong rate.
        speedsSeen.push_back(::cfgetospeed(&t));
        return queue();
    }
};

TEST_F(SioOnPty, CloseLetsTheLastFrameDrainBeforeTheSettingsGoBack) {
    termios t = lineSettings();
    ASSERT_EQ(::cfsetispeed(&t, B4800), 0);
    ASSERT_EQ(::cfsetospeed(&t, B4800), 0);
    ASSERT_EQ(::tcsetattr(pty_.slaveFd(), TCSANOW, &t), 0);
    constexpr int kUntilTheTimeOut = -1;
    struct Case {
        const char* name;
        bool write;
        int drainsAfterLooks;  // kUntilTheTimeOut: never
        std::uint32_t timeoutMs;
        int looks;             // kUntilTheTimeOut: as many as fit in the time-out
    };
    // With three looks that still see bytes, the fourth finds the queue empty, hence 4. If nothing
    // was written the close may not look at all, even though this queue would report 8 bytes.
    const Case cases[] = {
        {"drains after three looks", true, 3, 1000, 4},
        {"never drains: the time-out ends the wait", true, kUntilTheTimeOut, 40, kUntilTheTimeOut},
        {"nothing written: no wait", false, 3, 1000, 0},
    };
    const ByteFrame frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
    for (const Case& c : cases) {
        QueueingSio sio(locks_.path());
        int looks = 0;
        sio.queue = [&] {
            // The never-draining row stops at the first condition, so looks is not counted there;
            // speedsSeen gives the number of looks in all rows.
            return c.drainsAfterLooks != kUntilTheTimeOut && ++looks > c.drainsAfterLooks ? 0L : 8L;
        };
        ASSERT_EQ(sio.sio_open(kPort), 0) << c.name;
        // Has to differ from the 4800 set above, or the recorded speeds could not show when the
        // settings went back.
        ASSERT_EQ(sio.sio_ioctl(kPort, 16, 3), 0) << c.name;  // 115200
        ASSERT_EQ(sio.sio_SetWriteTimeouts(kPort, c.timeoutMs), 0) << c.name;
        if (c.write) {
            ASSERT_EQ(sio.sio_write(kPort, frame.data(), static_cast<int>(frame.size())),
                      static_cast<int>(frame.size()))
                << c.name;
        }
        // Fetched before the close, after which the port has no descriptor to ask for.
        const int fd = sio.fdOf(kPort);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(sio.sio_close(kPort), 0) << c.name;
        const auto spent = std::chrono::steady_clock::now() - start;

        if (c.looks == kUntilTheTimeOut) {
            EXPECT_GE(sio.speedsSeen.size(), 2u) << c.name;
            // The tick counter counts whole milliseconds: the wait may end
            // up to one short of the time-out in real time.
            EXPECT_GE(spent, std::chrono::milliseconds(c.timeoutMs - 1)) << c.name;
            EXPECT_LT(spent, std::chrono::milliseconds(c.timeoutMs + 1000)) << c.name;
        } else {
            EXPECT_EQ(sio.speedsSeen.size(), static_cast<std::size_t>(c.looks)) << c.name;
        }
        if (!sio.speedsSeen.empty()) {
            EXPECT_EQ(sio.fdSeen, fd) << c.name;
        }
        for (const speed_t s : sio.speedsSeen) {
            EXPECT_EQ(s, speed_t(B115200)) << c.name << ": settings went back before the drain";
        }
        const termios after = lineSettings();
        EXPECT_EQ(::cfgetospeed(&after), speed_t(B4800)) << c.name;
        // Takes the frame out on the peer side, so it is not left in the terminal for the next
        // row.
        pty_.readPeer(frame.size(), 200);
    }
}

// The close's drain wait on a virtual clock, the output queue as the test
// models it: bytes leave one per leavesEveryUs (0: none leave).
class ClockedQueueSio : public PosixSio {
public:
    using PosixSio::PosixSio;
    // Stands still during open, configuration and write, since drainPause is what advances it; its
    // reading after the close is the length of the drain wait alone.
    mutable tdtest::VirtualClock clock;
    long bytes = 0;
    long leavesEveryUs = 0;
    mutable std::vector<speed_t> speedsSeen;

protected:
    long outputQueued(int fd) const override {
        termios t{};
        ::tcgetattr(fd, &t);
        speedsSeen.push_back(::cfgetospeed(&t));
        // 0 means that no byte leaves; the test also keeps this from being a division by zero.
        const long gone = leavesEveryUs > 0 ? static_cast<long>(clock.now() * 1000 / leavesEveryUs) : 0;
        return std::max(0L, bytes - gone);
    }
    td::TickCounter& drainTicks() const override { return clock; }
    // Moves the clock instead of sleeping, so waits of several hundred milliseconds take no real
    // time and can be compared to the millisecond.
    void drainPause(std::uint32_t ms) const override { clock.advance(ms); }
};

TEST_F(SioOnPty, CloseWaitsAsLongAsTheLastFrameNeedsAtTheLinesRate) {
    struct Case {
        const char* name;
        int baud, mode;
        speed_t speed;
        long leavesEveryUs;
        std::uint64_t endsAt;
    };
    // An 8-byte request after the write time-out of 100 ms that every
    // configuration leaves. (A pty keeps the stop bits, not the parity.)
    const Case cases[] = {
        {"300 bit/s, the frame leaves", 5, 3, B300, 33334, 270},
        {"300 bit/s, the frame stays", 5, 3, B300, 0, 367},
        {"300 bit/s, two stop bits, the frame stays", 5, 3 | 4, B300, 0, 394},
        {"600 bit/s, the frame stays", 6, 3, B600, 0, 234},
        {"9600 bit/s, the frame stays", 12, 3, B9600, 0, 109},
    };
    const ByteFrame frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x05, 0x85, 0xC9};
    for (const Case& c : cases) {
        ClockedQueueSio sio(locks_.path());
        sio.bytes = static_cast<long>(frame.size());
        sio.leavesEveryUs = c.leavesEveryUs;
        ASSERT_EQ(sio.sio_open(kPort), 0) << c.name;
        ASSERT_EQ(sio.sio_ioctl(kPort, c.baud, c.mode), 0) << c.name;
        // Set explicitly, so the expected ends rest on this number and not on a default.
        ASSERT_EQ(sio.sio_SetWriteTimeouts(kPort, 100), 0) << c.name;
        ASSERT_EQ(sio.sio_write(kPort, frame.data(), static_cast<int>(frame.size())),
                  static_cast<int>(frame.size()))
            << c.name;
        ASSERT_EQ(sio.sio_close(kPort), 0) << c.name;
        EXPECT_EQ(sio.clock.now(), c.endsAt) << c.name;
        // Without a single look the loop below would check nothing and pass.
        ASSERT_FALSE(sio.speedsSeen.empty()) << c.name;
        for (const speed_t s : sio.speedsSeen) {
            EXPECT_EQ(s, c.speed) << c.name << ": settings went back before the drain";
        }
        pty_.readPeer(frame.size(), 200);
    }
}

TEST_F(SioOnPty, SecondOpenFailsWhileTheFirstHoldsThePort) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    EXPECT_EQ(sio_.sio_open(kPort), td::SIO_BUSY);  // same library
    PosixSio other("");  // another holder, without lock files: the flag and the flock stop it
    EXPECT_LT(other.sio_open(kPort), 0);
    std::uint8_t one[1];
    // SIO_BADPORT means not open. A refused open has to give up its descriptor and its entry for
    // the port, or later calls would act on a port this object does not hold.
    EXPECT_EQ(other.sio_read(kPort, one, 1), td::SIO_BADPORT)
        << "the failed open left the port half open";

    EXPECT_EQ(sio_.sio_close(kPort), 0);
    EXPECT_EQ(other.sio_open(kPort), 0) << "close did not release the port";
    // The roles are now swapped: the object that held the port first is refused in its turn, and
    // gets it back once the other closes.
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
    // Among these, CR and LF would be translated, 0x11 and 0x13 taken as XON and XOFF, 0x03 and
    // 0x1A as signal keys, 0x04 as end of file and 0x7F as erase. 0x00 and 0xFF show that the data
    // is neither cut at a null nor limited to seven bits.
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
    // Twice as large as the length passed below and filled with zeros. The fifth byte sent is 5,
    // so an overrun would show in buf[4].
    std::uint8_t buf[8] = {};
    int got = 0;
    // Bytes take a moment to pass through the terminal, so the read is repeated while it gives 0,
    // for about a second at most (200 * 5 ms).
    for (int tries = 0; tries < 200 && got == 0; ++tries) {
        got = sio_.sio_read(kPort, buf, 4);
        if (got == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_EQ(got, 4);
    EXPECT_EQ(buf[4], 0) << "wrote past the given length";
    // The six bytes that did not fit have to stay queued for the next read, in order.
    EXPECT_EQ(readPort(6), ByteFrame(frame.begin() + 4, frame.end()));
}

// The read system calls this thread has made so far ("syscr" of its io
// counters), or -1 where the system does not count them.
long readCallsOfThisThread() {
    // The counters of this thread alone, so that reads in other threads do not disturb the
    // difference.
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[512];
    // Leaves one byte free for the terminator that strstr and strtol need.
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) {
        return -1;
    }
    text[n] = '\0';
    const char* at = std::strstr(text, "syscr:");
    // 6 is the length of "syscr:"; strtol skips the blank after it.
    return at == nullptr ? -1 : std::strtol(at + 6, nullptr, 10);
}

// An idle line is the common case at every poll: it costs no read call.
TEST_F(SioOnPty, IdleReadsMakeNoReadCall) {
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_ioctl(kPort, 12, 3), 0);
    std::uint8_t buf[1024];
    // What counting costs by itself: the read of the counters.
    const long a = readCallsOfThisThread();
    if (a < 0) {
        GTEST_SKIP() << "this system does not count read calls";
    }
    // Fetching the counters takes read calls too. Two fetches in a row show how many, and that
    // share is expected again below.
    const long counting = readCallsOfThisThread() - a;
    constexpr int kReads = 100;
    const long before = readCallsOfThisThread();
    for (int i = 0; i < kReads; ++i) {
        ASSERT_EQ(sio_.sio_read(kPort, buf, sizeof buf), 0);
    }
    // One read() per idle poll would add 100 here. Waiting input therefore has to be asked for in
    // another way before a read is made.
    EXPECT_EQ(readCallsOfThisThread() - before, counting) << "idle reads called read()";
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
    // A write cut short by the time-out returns the number of bytes taken and not an error, so the
    // caller knows where to go on.
    EXPECT_GT(r, 0) << "the bytes the line took count";
    EXPECT_LT(r, static_cast<int>(big.size()));
    EXPECT_GE(elapsed.count(), timeoutMs - 10);
    // The upper limit, 2 * 150 + 500 = 800 ms, leaves room for a busy machine and still catches a
    // time-out that starts anew with each part written.
    EXPECT_LT(elapsed.count(), 2 * timeoutMs + 500);

    // The line is full now: with no time-out nothing more goes out, at once.
    ASSERT_EQ(sio_.sio_SetWriteTimeouts(kPort, 0), 0);
    const auto again = Clock::now();
    // Here not one byte was taken, which is the case that gives SIO_WRITETIMEOUT instead of a
    // count.
    EXPECT_EQ(sio_.sio_write(kPort, big.data(), 1), td::SIO_WRITETIMEOUT);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - again).count(), 500);
}

TEST_F(SioOnPty, WriteTimeOutsArePerPort) {
    tdtest::PtyPair& com4 = dir_.addPty(4);
    (void)com4;
    ASSERT_EQ(sio_.sio_open(kPort), 0);
    ASSERT_EQ(sio_.sio_open(4), 0);
    // Starts at a value that is not expected, so the 0 below must have been written by the call.
    std::uint32_t ms = 99;
    ASSERT_EQ(sio_.sio_GetWriteTimeouts(kPort, &ms), 0);
    EXPECT_EQ(ms, 0u);
    // Both ports are set before either is read back: a value shared between them would give 1707
    // for both.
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
    // The write has to fail, not report the bytes as sent. The limit below, 2 * 200 + 500 = 900
    // ms, also rules out waiting on a line that will never take them.
    EXPECT_LT(sio_.sio_write(kPort, frame.data(), static_cast<int>(frame.size())), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(),
              2 * timeoutMs + 500);
    sio_.sio_DTR(kPort, 1);  // results do not matter; they must not crash
    sio_.sio_RTS(kPort, 0);
    sio_.sio_getbaud(kPort);
    // The close succeeds even though the line is gone, and the port no longer counts as open
    // afterwards.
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
    tdtest::TempFolder locks;
    PosixSio sio(locks.path());
    for (int port : {1, 2, 4, 5 /* no COM5 at all */, 0, -1}) {
        EXPECT_LT(sio.sio_open(port), 0) << "COM" << port;
        std::uint8_t b = 0;
        // A failed open may not leave the port usable: a plain file and a folder can be opened by
        // path, so the refusal may come after a descriptor already exists.
        EXPECT_LT(sio.sio_read(port, &b, 1), 0) << "COM" << port << " counts as open";
    }
}

TEST(SioOpen, CallsOnAPortThatIsNotOpenFailWithoutHarm) {
    tdtest::PortDir dir;
    dir.addPty(6);
    tdtest::TempFolder locks;
    PosixSio sio(locks.path());
    std::uint8_t buf[4] = {1, 2, 3, 4};
    std::uint32_t ms = 77;
    // 7 has no device and 0 is no valid number; all three have to be treated alike, as not open.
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
    // The failed sio_GetWriteTimeouts calls must leave the caller's variable untouched.
    EXPECT_EQ(ms, 77u);
    // Closing twice is as harmless as closing never.
    ASSERT_EQ(sio.sio_open(6), 0);
    EXPECT_EQ(sio.sio_close(6), 0);
    EXPECT_LT(sio.sio_close(6), 0);
    // The second, failing close may not spoil the state of the port: it can still be opened again.
    EXPECT_EQ(sio.sio_open(6), 0);
}

}  // namespace
