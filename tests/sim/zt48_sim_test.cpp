// The simulated module, checked from the console's side with libmodbus as the
// Modbus master on the pty slave (reached through the COMn link).
#include <errno.h>
#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/sim/zt48_sim.h"

namespace {

using namespace std::chrono_literals;
using tdsim::Zt48Simulator;
using Bytes = std::vector<std::uint8_t>;
namespace reg = tdsim::reg;

using Clock = std::chrono::steady_clock;
long msSince(Clock::time_point t0) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// A fresh folder for the COMn links.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/zt48sim-test-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        if (!p) throw std::runtime_error("mkdtemp");
        path_ = p;
    }
    ~TempDir() {
        for (int n = 1; n <= 16; ++n) ::unlink((path_ + "/COM" + std::to_string(n)).c_str());
        ::rmdir(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// How long a master waits for a reply that should come, and for one that
// should not (only the latter is waited out in full).
constexpr int kReplyMs = 500;
constexpr int kSilenceMs = 150;

// libmodbus as the console: opens the port at a rate, asks one station.
class Master {
public:
    Master(const std::string& device, int baud, int slave, int timeoutMs = kReplyMs)
        : timeoutMs_(timeoutMs) {
        ctx_ = modbus_new_rtu(device.c_str(), baud, 'N', 8, 1);
        if (!ctx_) throw std::runtime_error("modbus_new_rtu");
        if (modbus_connect(ctx_) != 0) throw std::runtime_error(std::string("connect: ") + modbus_strerror(errno));
        modbus_set_slave(ctx_, slave);
        modbus_set_response_timeout(ctx_, 0, static_cast<std::uint32_t>(timeoutMs) * 1000);
    }
    ~Master() {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    modbus_t* ctx() const { return ctx_; }
    int fd() const { return modbus_get_socket(ctx_); }

    // Reads n registers; on failure the result is empty and err holds errno.
    std::vector<std::uint16_t> read(int addr, int n, int* err = nullptr) {
        std::vector<std::uint16_t> v(static_cast<std::size_t>(n));
        errno = 0;
        const int rc = modbus_read_registers(ctx_, addr, n, v.data());
        if (err) *err = rc == n ? 0 : errno;
        if (rc != n) v.clear();
        return v;
    }
    // 0 on success, else errno.
    int write(int addr, std::uint16_t value) {
        errno = 0;
        return modbus_write_register(ctx_, addr, value) == 1 ? 0 : errno;
    }
    // A read that should go unanswered, waiting only kSilenceMs for the
    // reply: errno (ETIMEDOUT when nothing came), 0 when it was answered.
    int unansweredRead(int addr, int n) {
        modbus_set_response_timeout(ctx_, 0, static_cast<std::uint32_t>(kSilenceMs) * 1000);
        int err = 0;
        read(addr, n, &err);
        modbus_set_response_timeout(ctx_, 0, static_cast<std::uint32_t>(timeoutMs_) * 1000);
        return err;
    }

private:
    modbus_t* ctx_ = nullptr;
    int timeoutMs_;
};

std::uint16_t crc16(const Bytes& b) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t x : b) {
        crc ^= x;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

Bytes withCrc(Bytes b) {
    const std::uint16_t c = crc16(b);
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    return b;
}

bool crcOk(const Bytes& f) {
    if (f.size() < 3) return false;
    Bytes body(f.begin(), f.end() - 2);
    return withCrc(body) == f;
}

// Writes raw bytes to the port and collects what comes back until the line has
// been quiet for quietMs (or waitMs passed with nothing).
Bytes exchange(int fd, const Bytes& out, int waitMs = 150, int quietMs = 30) {
    tcflush(fd, TCIFLUSH);
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return {};
    Bytes in;
    int wait = waitMs;
    for (;;) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, wait) <= 0) break;
        std::uint8_t buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        in.insert(in.end(), buf, buf + n);
        wait = quietMs;
    }
    return in;
}

std::int32_t pair32(const std::vector<std::uint16_t>& v, std::size_t i) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v[i]) << 16) | v[i + 1]);
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { startSim({}); }

    void startSim(Zt48Simulator::Options o) {
        master_.reset();
        sim_.reset();
        sim_ = std::make_unique<Zt48Simulator>(dir_.path(), 3, std::move(o));
        sim_->start();
    }
    Master& master(int baud = 9600, int slave = 1, int timeoutMs = kReplyMs) {
        master_.reset();
        master_ = std::make_unique<Master>(port(), baud, slave, timeoutMs);
        return *master_;
    }
    std::string port() const { return dir_.path() + "/COM3"; }

    TempDir dir_;
    std::unique_ptr<Zt48Simulator> sim_;
    std::unique_ptr<Master> master_;
};

TEST_F(SimTest, LinksComPortToPtySlaveAndRemovesItWhenGone) {
    char target[256] = {};
    ASSERT_GT(::readlink(port().c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(sim_->slavePath(), target);
    sim_.reset();
    struct stat st{};
    EXPECT_NE(::lstat(port().c_str(), &st), 0);
}

TEST_F(SimTest, ReadsTheSettingsBlock) {
    Master& m = master();
    struct Case {
        int addr;
        std::uint16_t want;
    } cases[] = {
        {reg::kStopBits, 0}, {reg::kParity, 0}, {reg::kStation, 1}, {reg::kBaudCode, 5},
        {reg::kRandom, 0x3A7C}, {reg::kInputType, 0}, {reg::kOffset + 3, 0}, {reg::kRelayMode, 0},
        {reg::kRelaySource + 1, 2}, {reg::kRelayUpper, 800}, {reg::kRelayLower + 2, 200}, {reg::kRelayOutput, 0},
    };
    for (const Case& c : cases) {
        int err = 0;
        auto v = m.read(c.addr, 1, &err);
        ASSERT_EQ(v.size(), 1u) << "register " << c.addr << ": " << modbus_strerror(err);
        EXPECT_EQ(v[0], c.want) << "register " << c.addr;
    }
    auto probe = m.read(reg::kProbeFirst, 5);
    ASSERT_EQ(probe.size(), 5u);
    EXPECT_EQ(probe[3], tdsim::kChannels);
}

TEST_F(SimTest, TenthsAndHundredthsAgree) {
    sim_->setTemperature(4, -1234);  // -12.34
    Master& m = master();
    auto tenths = m.read(reg::kTempTenths, 4);
    auto hundredths = m.read(reg::kTempHundredths, 8);
    ASSERT_EQ(tenths.size(), 4u);
    ASSERT_EQ(hundredths.size(), 8u);
    const std::int32_t want[4] = {2534, 2610, -500, -1234};
    for (std::size_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(pair32(hundredths, 2 * ch), want[ch]) << "channel " << ch + 1;
        EXPECT_EQ(static_cast<std::int16_t>(tenths[ch]), want[ch] / 10) << "channel " << ch + 1;
    }
    // One channel alone, as the console's per-channel reads ask for it.
    auto ch1 = m.read(reg::kTempHundredths, 2);
    ASSERT_EQ(ch1.size(), 2u);
    EXPECT_EQ(pair32(ch1, 0), 2534);
}

TEST_F(SimTest, OffsetShiftsTheTemperature) {
    Master& m = master();
    ASSERT_EQ(m.write(reg::kOffset, static_cast<std::uint16_t>(-15)), 0);  // -1.5
    auto t = m.read(reg::kTempTenths, 1);
    auto h = m.read(reg::kTempHundredths, 2);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(static_cast<std::int16_t>(t[0]), 238);  // 25.34 - 1.5 = 23.84
    EXPECT_EQ(pair32(h, 0), 2384);
}

TEST_F(SimTest, BrokenChannelShowsTheMarkers) {
    sim_->setBroken(2, true);
    Master& m = master();
    auto tenths = m.read(reg::kTempTenths, 4);
    auto hundredths = m.read(reg::kTempHundredths, 8);
    ASSERT_EQ(tenths.size(), 4u);
    ASSERT_EQ(hundredths.size(), 8u);
    EXPECT_EQ(static_cast<std::int16_t>(tenths[1]), -2048);
    EXPECT_EQ(pair32(hundredths, 2), -20480);
    EXPECT_EQ(static_cast<std::int16_t>(tenths[0]), 253);  // the others still measure
    sim_->setBroken(2, false);
    auto again = m.read(reg::kTempTenths + 1, 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], 261);
}

TEST_F(SimTest, WritesAreEchoedAndReadBack) {
    Master& m = master();
    struct Case {
        int addr;
        std::uint16_t value;
    } cases[] = {
        {reg::kStopBits, 2}, {reg::kParity, 1}, {reg::kInputType + 3, 1},
        {reg::kOffset + 1, static_cast<std::uint16_t>(-3)}, {reg::kRelayMode + 2, 1}, {reg::kRelaySource + 3, 4},
        {reg::kRelayUpper + 1, static_cast<std::uint16_t>(32767)}, {reg::kRelayLower + 3, 0x8000},
        {reg::kRelayOutput, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(m.write(c.addr, c.value), 0) << "register " << c.addr;
        auto v = m.read(c.addr, 1);
        ASSERT_EQ(v.size(), 1u) << "register " << c.addr;
        EXPECT_EQ(v[0], c.value) << "register " << c.addr;
    }
}

TEST_F(SimTest, RefusesWhatTheModuleDoesNotHave) {
    Master& m = master();
    struct Read {
        int addr, count;
    } reads[] = {
        {5, 1},                     // after the probe block
        {reg::kRestart, 1},         // write only
        {reg::kInputType - 1, 1},   // just below a block: a read with no channel chosen
        {reg::kOffset - 1, 1},
        {reg::kRelayMode - 1, 1},
        {reg::kRelayLower - 1, 1},
        {38, 4},                    // 38, 39 lie between 37 and the temperatures
        {reg::kTempHundredths, 9},  // one past the hundredths
        {1000, 1},
    };
    for (const Read& r : reads) {
        int err = 0;
        EXPECT_TRUE(m.read(r.addr, r.count, &err).empty()) << r.addr;
        EXPECT_EQ(err, EMBXILADD) << r.addr << " x" << r.count << ": " << modbus_strerror(err);
    }
    struct Write {
        int addr;
        std::uint16_t value;
        int err;
    } writes[] = {
        {reg::kTempTenths, 5, EMBXILADD},     // read only
        {reg::kRandom, 5, EMBXILADD},
        {100, 0, EMBXILADD},                  // not in the map
        {reg::kStopBits, 3, EMBXILVAL},
        {reg::kBaudCode, 12, EMBXILVAL},
        {reg::kStation, 0, EMBXILVAL},
        {reg::kStation, 255, EMBXILVAL},
        {reg::kInputType, 2, EMBXILVAL},
        {reg::kRelaySource, 5, EMBXILVAL},
        {reg::kRelayOutput + 3, 2, EMBXILVAL},
        {reg::kRestart, tdsim::kRestartCode ^ 1, EMBXILVAL},
    };
    for (const Write& w : writes) EXPECT_EQ(m.write(w.addr, w.value), w.err) << w.addr << " = " << w.value;
    EXPECT_EQ(sim_->restartCount(), 0u);
    EXPECT_EQ(sim_->holding(reg::kStopBits), 0);
}

TEST_F(SimTest, UnsupportedFunctionIsRefused) {
    Master& m = master();
    std::uint16_t v[1];
    errno = 0;
    EXPECT_EQ(modbus_read_input_registers(m.ctx(), reg::kTempTenths, 1, v), -1);
    EXPECT_EQ(errno, EMBXILFUN);
}

TEST_F(SimTest, RestartCodeRestartsAndClearsTheRelays) {
    Master& m = master();
    ASSERT_EQ(m.write(reg::kRelayOutput + 1, 1), 0);
    ASSERT_EQ(m.write(reg::kRelayMode + 1, 1), 0);
    ASSERT_EQ(m.write(reg::kRestart, tdsim::kRestartCode), 0);
    EXPECT_EQ(sim_->restartCount(), 1u);
    auto relay = m.read(reg::kRelayOutput + 1, 1);
    auto mode = m.read(reg::kRelayMode + 1, 1);
    ASSERT_EQ(relay.size(), 1u);
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(relay[0], 0);  // outputs are volatile
    EXPECT_EQ(mode[0], 1);   // settings are kept
}

TEST_F(SimTest, StationZeroIsAnsweredWithTheModulesOwnStation) {
    startSim([] {
        Zt48Simulator::Options o;
        o.station = 7;
        return o;
    }());
    Master& m = master();
    // The console's probe: station 0, registers 0..4.
    const Bytes reply = exchange(m.fd(), withCrc({0x00, 0x03, 0x00, 0x00, 0x00, 0x05}));
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_EQ(reply[0], 7);
    EXPECT_EQ(reply[1], 0x03);
    EXPECT_EQ(reply[2], 10);
    EXPECT_TRUE(crcOk(reply));
    // A write at station 0 (the console's offset write) is taken as well.
    const Bytes echo = exchange(m.fd(), withCrc({0x00, 0x06, 0x02, 0xF9, 0x00, 0x0F}));
    EXPECT_EQ(echo, withCrc({0x07, 0x06, 0x02, 0xF9, 0x00, 0x0F}));
    EXPECT_EQ(sim_->holding(reg::kOffset + 1), 15);
}

TEST_F(SimTest, OtherStationsGetSilenceAndDoNotDisturbTheNext) {
    {
        Master& other = master(9600, 5);
        EXPECT_EQ(other.unansweredRead(reg::kStation, 1), ETIMEDOUT);
    }
    Master& m = master();
    auto v = m.read(reg::kStation, 1);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 1);
}

TEST_F(SimTest, AnswersOnlyAtItsOwnRate) {
    {
        Master& fast = master(19200);
        EXPECT_EQ(fast.unansweredRead(reg::kStation, 1), ETIMEDOUT);
    }
    EXPECT_EQ(sim_->framesSeen(), 1u);  // it heard the frame, and ignored it
    EXPECT_EQ(sim_->requestsHandled(), 0u);
    startSim([] {
        Zt48Simulator::Options o;
        o.baud = 57600;
        return o;
    }());
    EXPECT_EQ(master(57600).read(reg::kBaudCode, 1), std::vector<std::uint16_t>{10});
}

TEST_F(SimTest, RateOfAnUnsettableCodeIsNeverAnswered) {
    startSim([] {
        Zt48Simulator::Options o;
        o.baud = 56000;
        return o;
    }());
    for (int baud : {38400, 57600}) {
        EXPECT_EQ(master(baud).unansweredRead(reg::kBaudCode, 1), ETIMEDOUT) << baud;
    }
}

// The module writes the echo and then takes the new setting, so the echo can
// reach the master first: each check waits until the module is done with the
// write (it counts the request once the setting is in place).
TEST_F(SimTest, NewRateAndStationApplyAfterTheReply) {
    Master& m = master();
    std::uint64_t handled = sim_->requestsHandled();
    ASSERT_EQ(m.write(reg::kBaudCode, 6), 0);  // echo comes at 9600
    ASSERT_TRUE(sim_->waitForRequests(++handled, 500ms));
    EXPECT_EQ(sim_->baudRate(), 19200);
    EXPECT_EQ(m.unansweredRead(reg::kBaudCode, 1), ETIMEDOUT);

    Master& fast = master(19200);
    handled = sim_->requestsHandled();
    ASSERT_EQ(fast.write(reg::kStation, 9), 0);  // echo from station 1
    ASSERT_TRUE(sim_->waitForRequests(++handled, 500ms));
    EXPECT_EQ(sim_->station(), 9);
    EXPECT_EQ(fast.unansweredRead(reg::kStation, 1), ETIMEDOUT);
    EXPECT_EQ(master(19200, 9).read(reg::kStation, 1), std::vector<std::uint16_t>{9});
}

TEST_F(SimTest, BadFramesAreIgnored) {
    Master& m = master();
    Bytes badCrc = withCrc({0x01, 0x03, 0x00, 0x1E, 0x00, 0x01});
    badCrc.back() ^= 0x01;
    const Bytes cases[] = {
        badCrc,
        {0x01, 0x03},                                                           // too short
        withCrc({0x01, 0x03, 0x00, 0x1E, 0x00, 0x01, 0x00}),                    // wrong length
    };
    for (const Bytes& frame : cases) {
        const std::uint64_t seen = sim_->framesSeen();
        EXPECT_TRUE(exchange(m.fd(), frame, 60).empty()) << tdsim::HexText(frame);
        EXPECT_TRUE(sim_->waitForFrames(seen + 1, 500ms));
        EXPECT_EQ(sim_->lastFrame(), frame);
    }
    EXPECT_EQ(sim_->requestsHandled(), 0u);
    EXPECT_EQ(m.read(reg::kStation, 1), std::vector<std::uint16_t>{1});
}

TEST_F(SimTest, LateReplyComesAfterTheDelay) {
    sim_->setReplyDelayMs(120);
    Master& m = master(9600, 1, 120 + kReplyMs);
    const auto t0 = Clock::now();
    EXPECT_EQ(m.read(reg::kStation, 1), std::vector<std::uint16_t>{1});
    EXPECT_GE(msSince(t0), 120);
}

TEST_F(SimTest, SilentModuleTimesOutUntilSwitchedBack) {
    sim_->setSilent(true);
    Master& m = master();
    EXPECT_EQ(m.unansweredRead(reg::kStation, 1), ETIMEDOUT);
    EXPECT_TRUE(sim_->waitForRequests(1, 500ms));  // taken, just not answered
    sim_->setSilent(false);
    EXPECT_EQ(m.read(reg::kStation, 1), std::vector<std::uint16_t>{1});
}

TEST_F(SimTest, SplitReplyArrivesWholeAfterThePause) {
    sim_->setSplitReply(200);
    Master& m = master();
    modbus_set_byte_timeout(m.ctx(), 0, (200 + kReplyMs) * 1000);
    const auto t0 = Clock::now();
    auto v = m.read(reg::kTempHundredths, 8);
    EXPECT_GE(msSince(t0), 200);
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(pair32(v, 0), 2534);
    // A master that allows less than the pause between bytes loses the reply.
    modbus_set_byte_timeout(m.ctx(), 0, 20000);
    int err = 0;
    EXPECT_TRUE(m.read(reg::kTempHundredths, 8, &err).empty());
    EXPECT_EQ(err, ETIMEDOUT);
}

TEST_F(SimTest, NoiseBeforeTheReply) {
    sim_->setNoiseBeforeReply(true);
    Master& m = master();
    const Bytes reply = exchange(m.fd(), withCrc({0x01, 0x03, 0x00, 0x1E, 0x00, 0x01}));
    ASSERT_EQ(reply.size(), 9u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 2), (Bytes{0xFF, 0x00}));
    EXPECT_EQ(Bytes(reply.begin() + 2, reply.end()), withCrc({0x01, 0x03, 0x02, 0x00, 0x01}));
    // libmodbus takes the noise for the start of the reply and refuses it
    // (3.1.6: "response not from requested slave").
    int err = 0;
    EXPECT_TRUE(m.read(reg::kStation, 1, &err).empty());
    EXPECT_NE(err, 0);
}

TEST_F(SimTest, CorruptCrcIsSeenByTheMaster) {
    sim_->setCorruptCrc(true);
    Master& m = master();
    int err = 0;
    EXPECT_TRUE(m.read(reg::kStation, 1, &err).empty());
    EXPECT_EQ(err, EMBBADCRC);
    sim_->setCorruptCrc(false);
    EXPECT_EQ(m.read(reg::kStation, 1), std::vector<std::uint16_t>{1});
}

TEST_F(SimTest, ReplyToAClosedPortIsLost) {
    sim_->setReplyDelayMs(300);
    // A console that closes the port without touching its settings (libmodbus
    // would put the old rate back on close, which loses the reply anyway).
    const int fd = ::open(port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    const Bytes req = withCrc({0x01, 0x03, 0x00, 0x1E, 0x00, 0x01});
    ASSERT_EQ(::write(fd, req.data(), req.size()), static_cast<ssize_t>(req.size()));
    ASSERT_TRUE(sim_->waitForFrames(1, 500ms));
    ::close(fd);  // before the reply is due
    ASSERT_TRUE(sim_->waitForRequests(1, 1500ms));
    sim_->setReplyDelayMs(0);

    Master& again = master();
    // Nothing of the lost reply is waiting on the reopened port.
    pollfd pf{again.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 30), 0);
    EXPECT_EQ(again.read(reg::kStation, 1), std::vector<std::uint16_t>{1});
}

TEST(SimOptions, RefusesBadSettings) {
    TempDir dir;
    Zt48Simulator::Options rate;
    rate.baud = 14400;
    EXPECT_THROW(Zt48Simulator(dir.path(), 1, rate), std::invalid_argument);
    Zt48Simulator::Options station;
    station.station = 0;
    EXPECT_THROW(Zt48Simulator(dir.path(), 1, station), std::invalid_argument);
    EXPECT_THROW(Zt48Simulator(dir.path() + "/missing", 1), std::runtime_error);
}

}  // namespace
