/*
 * Plays the module from one thread on the master side of a pty. run() waits for bytes, readFrame()
 * gathers them into a frame, handleFrame() decides whether the module hears it, answer() has
 * libmodbus check it and build the reply over a socket pair, and sendReply() puts the bytes on the
 * line. Registers, counters and current settings are shared with the test's threads under mu_,
 * while the fault switches are atomics. Methods ending in Locked rely on the caller for that lock.
 * stop() sets a flag and writes to a pipe that the thread's longer waits also poll, so they end
 * early.
 */
#include "tests/sim/zt48_sim.h"

#include <errno.h>
#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace tdsim {

namespace {

// One inclusive run of registers with the same access and limits. answer() looks at the limits
// only after writable, so the 0, 0 of read-only blocks is never used.
struct Block {
    int first;
    int last;
    bool readable;
    bool writable;
    int minValue;  // accepted values of a write, as unsigned 16-bit
    int maxValue;
};

// Signed registers take the full unsigned range: an offset of -0.5 degrees arrives as 0xFFFB,
// which is 65531 here and must pass.
constexpr int kAny = 0xFFFF;

// The register map. The restart register is writable only, and takes only the
// restart code (checked on its own).
constexpr Block kMap[] = {
    {reg::kProbeFirst, reg::kProbeLast, true, false, 0, 0},
    {reg::kStopBits, reg::kStopBits, true, true, 0, 2},
    {reg::kParity, reg::kParity, true, true, 0, 2},
    {reg::kStation, reg::kStation, true, true, 1, 254},
    {reg::kBaudCode, reg::kBaudCode, true, true, 0, 11},
    {reg::kRandom, reg::kRandom, true, false, 0, 0},
    {reg::kRestart, reg::kRestart, false, true, kRestartCode, kRestartCode},
    {reg::kTempTenths, reg::kTempTenths + 3, true, false, 0, 0},
    {reg::kInputType, reg::kInputType + 3, true, true, 0, 1},
    {reg::kTempHundredths, reg::kTempHundredths + 7, true, false, 0, 0},
    {reg::kOffset, reg::kOffset + 3, true, true, 0, kAny},
    {reg::kRelayMode, reg::kRelayMode + 3, true, true, 0, 1},
    {reg::kRelaySource, reg::kRelaySource + 3, true, true, 0, 4},
    {reg::kRelayUpper, reg::kRelayUpper + 3, true, true, 0, kAny},
    {reg::kRelayLower, reg::kRelayLower + 3, true, true, 0, kAny},
    {reg::kRelayOutput, reg::kRelayOutput + 3, true, true, 0, 1},
};

const Block* blockOf(int r) {
    for (const Block& b : kMap)
        if (r >= b.first && r <= b.last) return &b;
    return nullptr;
}

// B0 doubles as "no such pty speed"; consoleListening() treats a module at such a rate as
// unreachable.
speed_t speedOf(int baud) {
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;  // 43000 and 56000: no pty can be set to them
    }
}

// Reverse of speedOf(), 0 when no table rate fits. Without the B0 test, B0 would come back as
// 43000, the first rate that speedOf() maps to it.
int baudOfSpeed(speed_t s) {
    for (int b : kBaudRates)
        if (speedOf(b) == s && s != B0) return b;
    return 0;
}

// The reset to -1 makes a second call harmless, and descriptors that were never opened are
// skipped.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads errno at the time of the call, so build it before any other call can overwrite the cause
// of the failure.
std::runtime_error sysError(const std::string& what) {
    return std::runtime_error("zt48 simulator: " + what + ": " + std::strerror(errno));
}

// Writes every byte to a non-blocking descriptor; false on an error.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            // The buffer is full: wait for room, up to 100 ms for each stall rather than for the
            // whole write.
            pollfd pf{fd, POLLOUT, 0};
            if (::poll(&pf, 1, 100) <= 0) return false;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Ends when a read finds nothing, so the descriptor must be non-blocking; on a blocking one this
// would hang once it is empty.
void drain(int fd) {
    std::uint8_t buf[256];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char two[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", bytes[i]);
        if (i) s += ' ';
        s += two;
    }
    return s;
}

// 9600 gives 5, the value register 31 then holds.
int BaudCodeOf(int baud) {
    for (std::size_t i = 0; i < kBaudRates.size(); ++i)
        if (kBaudRates[i] == baud) return static_cast<int>(i);
    return -1;
}

Zt48Simulator::Zt48Simulator(const std::string& portDir, int com)
    : Zt48Simulator(portDir, com, Options{}) {}

// The options are checked before anything is opened, so those throws leave nothing to release.
// Everything after them runs inside the try block.
Zt48Simulator::Zt48Simulator(const std::string& portDir, int com, Options options)
    : opt_(std::move(options)) {
    baudCode_ = BaudCodeOf(opt_.baud);
    if (baudCode_ < 0) throw std::invalid_argument("zt48 simulator: unknown rate " + std::to_string(opt_.baud));
    if (opt_.station < 1 || opt_.station > 254)
        throw std::invalid_argument("zt48 simulator: station must be 1..254");
    if (com < 1) throw std::invalid_argument("zt48 simulator: COM number must be 1 or more");
    // poll() takes this value as its time-out: 0 would cut a frame wherever its bytes arrive in
    // pieces, and a negative one would wait without end.
    if (opt_.frameGapMs < 1) opt_.frameGapMs = 1;
    station_ = opt_.station;

    try {
        // Non-blocking, so that readFrame() sees EAGAIN on an empty line and writeAll() can limit
        // its waiting.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0) throw sysError("posix_openpt");
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw sysError("grantpt/unlockpt");
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) throw sysError("ptsname_r");
        slavePath_ = name;
        // The master side reaches the slave's settings: make the line raw, so
        // the console side neither echoes nor edits what passes.
        termios t{};
        if (::tcgetattr(master_, &t) != 0) throw sysError("tcgetattr");
        ::cfmakeraw(&t);
        if (::tcsetattr(master_, TCSANOW, &t) != 0) throw sysError("tcsetattr");

        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) throw sysError("pipe2");
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, engine_) != 0)
            throw sysError("socketpair");

        // libmodbus as the slave's protocol engine. The device name is never
        // opened: the context reads and writes the socket pair only.
        ctx_ = ::modbus_new_rtu("/dev/null", opt_.baud > 0 ? opt_.baud : 9600, 'N', 8, 1);
        if (!ctx_) throw sysError("modbus_new_rtu");
        ::modbus_set_socket(ctx_, engine_[1]);
        ::modbus_set_slave(ctx_, station_);
        // The whole frame is in the socket before libmodbus looks: a missing
        // byte will not come.
        ::modbus_set_indication_timeout(ctx_, 0, 20000);
        ::modbus_set_byte_timeout(ctx_, 0, 2000);
        ::modbus_set_response_timeout(ctx_, 0, 20000);
        // Only holding registers are mapped, 984 of them from address 0, so a register number is
        // also its index in tab_registers.
        map_ = ::modbus_mapping_new_start_address(0, 0, 0, 0, 0, reg::kLast + 1, 0, 0);
        if (!map_) throw sysError("modbus_mapping_new_start_address");

        std::uint16_t* r = map_->tab_registers;
        r[0] = 0x5A54;  // "ZT"
        r[1] = 48;      // model
        r[2] = 0x0103;  // firmware 1.3
        r[3] = kChannels;
        r[4] = kRelays;
        r[reg::kStopBits] = 0;
        r[reg::kParity] = 0;
        r[reg::kStation] = static_cast<std::uint16_t>(station_);
        r[reg::kBaudCode] = static_cast<std::uint16_t>(baudCode_);
        r[reg::kRandom] = opt_.randomNumber;
        for (int i = 0; i < kRelays; ++i) {
            r[reg::kRelayUpper + i] = 800;  // 80.0
            r[reg::kRelayLower + i] = 200;  // 20.0
            r[reg::kRelaySource + i] = static_cast<std::uint16_t>(i + 1);
        }
        // No lock is needed yet because the thread does not exist. The offsets are still 0, so the
        // registers start at the measured values.
        refreshTemperaturesLocked();

        linkPath_ = portDir + "/COM" + std::to_string(com);
        struct stat st{};
        // lstat() looks at the link itself, so a link whose pty is long gone is still found and
        // replaced.
        if (::lstat(linkPath_.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                // lstat() succeeded and left no useful errno; this gives sysError() a reason to
                // print.
                errno = EEXIST;
                std::string p = linkPath_;
                linkPath_.clear();
                throw sysError(p);
            }
            ::unlink(linkPath_.c_str());
        }
        // The link is the last step that can fail, so the catch block never has one to remove.
        if (::symlink(slavePath_.c_str(), linkPath_.c_str()) != 0) {
            std::string p = linkPath_;
            linkPath_.clear();
            throw sysError("symlink " + p);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so this releases what
        // was made so far. Null and -1 mark what was not reached.
        if (map_) ::modbus_mapping_free(map_);
        if (ctx_) ::modbus_free(ctx_);
        closeFd(engine_[0]);
        closeFd(engine_[1]);
        closeFd(wake_[0]);
        closeFd(wake_[1]);
        closeFd(master_);
        throw;
    }
}

// The thread uses the context, the mapping and the descriptors, so it must have ended before any
// of them is released.
Zt48Simulator::~Zt48Simulator() {
    stop();
    if (!linkPath_.empty()) {
        char target[256];
        // readlink() adds no terminator; one byte is kept free for it.
        ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = 0;
            // Another simulator may have replaced the link at this path since. It is removed only
            // while it still points to our own pty.
            if (slavePath_ == target) ::unlink(linkPath_.c_str());
        }
    }
    ::modbus_mapping_free(map_);
    ::modbus_free(ctx_);
    closeFd(engine_[0]);
    closeFd(engine_[1]);
    closeFd(wake_[0]);
    closeFd(wake_[1]);
    closeFd(master_);
}

// Does nothing while the thread runs; after stop() it can start again. thread_ has no lock, so
// call start() and stop() from one thread.
void Zt48Simulator::start() {
    if (thread_.joinable()) return;
    stopping_.store(false);
    // run() leaves the wake byte of an earlier stop() in the pipe; left there, it would end the
    // new thread at once.
    drain(wake_[0]);
    thread_ = std::thread([this] { run(); });
}

// Must not be called from the log callback, which runs on the simulator's thread: a thread cannot
// join itself.
void Zt48Simulator::stop() {
    if (!thread_.joinable()) return;
    // Set before the byte is written, so that whoever the pipe wakes already finds the flag.
    stopping_.store(true);
    const std::uint8_t b = 1;
    (void)!::write(wake_[1], &b, 1);
    thread_.join();
}

int Zt48Simulator::station() const {
    std::lock_guard<std::mutex> l(mu_);
    return station_;
}

// Takes mu_, which is not recursive, so it must not be called with the lock held. The index is in
// range: the code comes from BaudCodeOf() or from a write limited to 0..11.
int Zt48Simulator::baudRate() const {
    std::lock_guard<std::mutex> l(mu_);
    return kBaudRates[static_cast<std::size_t>(baudCode_)];
}

// Takes any number in 0..983; those outside the map read 0. After a write to register 30 this
// shows the new address slightly before station() does, since that waits for the reply to go out.
std::uint16_t Zt48Simulator::holding(int r) const {
    if (r < 0 || r > reg::kLast) throw std::out_of_range("zt48 simulator: register " + std::to_string(r));
    std::lock_guard<std::mutex> l(mu_);
    return map_->tab_registers[r];
}

// The measured temperature is kept, so the channel returns to it when the switch is cleared.
void Zt48Simulator::setBroken(int channel, bool broken) {
    if (channel < 1 || channel > kChannels) throw std::out_of_range("zt48 simulator: channel");
    std::lock_guard<std::mutex> l(mu_);
    broken_[channel - 1] = broken;
    refreshTemperaturesLocked();
}

// Sets the value before the offset; the registers show it with the channel's offset added.
void Zt48Simulator::setTemperature(int channel, std::int32_t hundredths) {
    if (channel < 1 || channel > kChannels) throw std::out_of_range("zt48 simulator: channel");
    std::lock_guard<std::mutex> l(mu_);
    opt_.temperatures[channel - 1] = hundredths;
    refreshTemperaturesLocked();
}

std::uint64_t Zt48Simulator::framesSeen() const {
    std::lock_guard<std::mutex> l(mu_);
    return frames_;
}

std::uint64_t Zt48Simulator::requestsHandled() const {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
}

std::uint64_t Zt48Simulator::restartCount() const {
    std::lock_guard<std::mutex> l(mu_);
    return restarts_;
}

std::vector<std::uint8_t> Zt48Simulator::lastFrame() const {
    std::lock_guard<std::mutex> l(mu_);
    return lastFrame_;
}

std::vector<std::uint8_t> Zt48Simulator::lastRequest() const {
    std::lock_guard<std::mutex> l(mu_);
    return lastRequest_;
}

std::vector<std::uint8_t> Zt48Simulator::lastReply() const {
    std::lock_guard<std::mutex> l(mu_);
    return lastReply_;
}

// n is a total since construction, not a number of further frames. Take framesSeen() before
// sending and wait for that plus one; a frame that arrives before the wait begins is then not
// missed.
bool Zt48Simulator::waitForFrames(std::uint64_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(mu_);
    return changed_.wait_for(l, timeout, [&] { return frames_ >= n; });
}

// The count rises only after the reply and any new settings are dealt with, so on true station(),
// baudRate() and lastReply() already reflect that request.
bool Zt48Simulator::waitForRequests(std::uint64_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> l(mu_);
    return changed_.wait_for(l, timeout, [&] { return requests_ >= n; });
}

// Temperature registers from the measured values, the channel offsets and
// the broken switches. Tenths are the hundredths truncated toward zero.
void Zt48Simulator::refreshTemperaturesLocked() {
    std::uint16_t* r = map_->tab_registers;
    for (int ch = 0; ch < kChannels; ++ch) {
        std::int32_t h;
        std::int16_t t;
        if (broken_[ch]) {
            h = kBrokenHundredths;
            t = kBrokenTenths;
        } else {
            // The cast restores the sign: 0xFFFB is -5 tenths. With 2534 measured, h becomes 2534
            // - 50 = 2484 and the tenths register 248.
            const std::int32_t offset = static_cast<std::int16_t>(r[reg::kOffset + ch]);
            h = opt_.temperatures[ch] + offset * 10;
            std::int32_t tenths = h / 10;
            // Hundredths have 32 bits but tenths only 16. Without the limits, 400000 hundredths
            // would give 40000 tenths and wrap to -25536.
            if (tenths < -32768) tenths = -32768;
            if (tenths > 32767) tenths = 32767;
            t = static_cast<std::int16_t>(tenths);
        }
        // Through unsigned, so the shift works on the plain bit pattern: -500 is 0xFFFFFE0C and is
        // stored as 0xFFFF, 0xFE0C.
        const auto u = static_cast<std::uint32_t>(h);
        r[reg::kTempHundredths + 2 * ch] = static_cast<std::uint16_t>(u >> 16);
        r[reg::kTempHundredths + 2 * ch + 1] = static_cast<std::uint16_t>(u & 0xFFFF);
        r[reg::kTempTenths + ch] = static_cast<std::uint16_t>(t);
    }
}

void Zt48Simulator::restartLocked() {
    ++restarts_;
    for (int i = 0; i < kRelays; ++i) map_->tab_registers[reg::kRelayOutput + i] = 0;
}

// Called only without mu_ held, so a log callback may use station(), holding() and the other
// getters without a deadlock.
void Zt48Simulator::say(const std::string& line) const {
    if (opt_.log) opt_.log(line);
}

// Sleeps on the wake pipe so that stop() cuts the wait short. The byte stays in the pipe, where
// run() finds it too.
bool Zt48Simulator::pause(int ms) {
    if (ms <= 0) return !stopping_.load();
    pollfd pf{wake_[0], POLLIN, 0};
    ::poll(&pf, 1, ms);
    return !stopping_.load();
}

// True while the console side is set to the module's rate and, with
// needOpen, has the port open. A frame already heard counts even when the
// console has closed the port since: only its reply is then lost.
bool Zt48Simulator::consoleListening(bool needOpen, std::string* why) const {
    // No events are asked for because poll() reports POLLHUP regardless; waiting input then does
    // not count as a result.
    pollfd pf{master_, 0, 0};
    if (needOpen && ::poll(&pf, 1, 0) > 0 && (pf.revents & POLLHUP)) {
        if (why) *why = "port closed";
        return false;
    }
    termios t{};
    if (::tcgetattr(master_, &t) != 0) {
        if (why) *why = "line settings unreadable";
        return false;
    }
    const int own = baudRate();
    const speed_t s = ::cfgetospeed(&t);
    // The B0 test is needed on its own: a console set to B0 would otherwise match a module at
    // 43000, which also maps to B0.
    if (speedOf(own) == B0 || s != speedOf(own)) {
        if (why) {
            const int theirs = baudOfSpeed(s);
            *why = "console at " + (theirs ? std::to_string(theirs) : std::string("another rate")) +
                   " bit/s, module at " + std::to_string(own) + " bit/s";
        }
        return false;
    }
    return true;
}

void Zt48Simulator::run() {
    std::vector<std::uint8_t> frame;
    while (!stopping_.load()) {
        pollfd pf[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int n = ::poll(pf, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Checked first, so stop() wins over bytes still waiting on the line.
        if (pf[1].revents) break;
        // Input is tested before the hang-up, so bytes written just before the console closed the
        // port are still read.
        if (pf[0].revents & POLLIN) {
            if (readFrame(frame)) handleFrame(frame);
        } else if (pf[0].revents & (POLLHUP | POLLERR)) {
            // Nobody has the console side open: look again shortly.
            pause(20);
        }
    }
}

// Reads one frame: every byte until the line has been quiet for the frame gap.
bool Zt48Simulator::readFrame(std::vector<std::uint8_t>& frame) {
    frame.clear();
    std::uint8_t buf[256];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            frame.insert(frame.end(), buf, buf + n);
            // The rest of such a burst is left on the line and comes back as a further frame.
            if (frame.size() > 1024) break;  // no frame is this long: give up on it
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;  // EIO: the console side closed
        pollfd pf[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // The wait starts anew after each piece: with a gap of 3 ms, pieces 2 ms apart join into
        // one frame.
        if (::poll(pf, 2, opt_.frameGapMs) <= 0) break;
        // A stop or a hang-up ends the frame early; what was gathered is still returned.
        if (pf[1].revents || !(pf[0].revents & POLLIN)) break;
    }
    return !frame.empty();
}

void Zt48Simulator::finishRequest(const std::vector<std::uint8_t>& request) {
    {
        std::lock_guard<std::mutex> l(mu_);
        ++requests_;
        lastRequest_ = request;
    }
    changed_.notify_all();
}

// The frame is counted before any check, so waitForFrames() also sees frames that are then
// ignored. Only frames that answer() gives a reply for reach finishRequest().
void Zt48Simulator::handleFrame(const std::vector<std::uint8_t>& frame) {
    {
        std::lock_guard<std::mutex> l(mu_);
        ++frames_;
        lastFrame_ = frame;
    }
    changed_.notify_all();
    say("rx " + HexText(frame));

    std::string why;
    if (!consoleListening(false, &why)) {
        say("ignored: " + why);
        return;
    }
    const int own = station();
    // The shortest RTU frame has 4 bytes: station, function and two of CRC.
    if (frame.size() < 4 || (frame[0] != own && frame[0] != 0)) {
        say(frame.size() < 4 ? "ignored: too short" : "ignored: station " + std::to_string(frame[0]));
        return;
    }

    std::vector<std::uint8_t> reply = answer(frame);
    if (reply.empty()) return;  // answer() said why

    // answer() has already carried out the request, so a silenced or delayed write has still
    // changed the registers.
    if (silent_.load()) {
        say("silent: no reply");
    } else if (pause(delayMs_.load())) {
        // These switches are read after the delay, so a change made during it still counts.
        // Flipping all bits of the last byte, the high half of the CRC, makes sure the check
        // fails.
        if (noise_.load()) reply.insert(reply.begin(), {0xFF, 0x00});
        if (corruptCrc_.load()) reply.back() ^= 0xFF;
        sendReply(reply);
    }
    // Runs even when the reply was withheld or lost: the module changes its settings whether or
    // not the console heard the answer.
    applyNewSettings();
    finishRequest(frame);
}

// A new station address or rate takes effect once the reply to its write is out.
void Zt48Simulator::applyNewSettings() {
    // -1 means no change. Both can be set at once, by one write to registers 30 and 31.
    if (pendingStation_ < 0 && pendingBaudCode_ < 0) return;
    std::lock_guard<std::mutex> l(mu_);
    // The context's address must change along with station_, since modbus_receive() filters frames
    // by it.
    if (pendingStation_ >= 0) {
        station_ = pendingStation_;
        ::modbus_set_slave(ctx_, station_);
    }
    if (pendingBaudCode_ >= 0) baudCode_ = pendingBaudCode_;
    pendingStation_ = pendingBaudCode_ = -1;
}

// Returns the reply as raw bytes, or nothing when the frame is dropped. A write is carried out
// whole or not at all, as each value is checked before libmodbus touches the mapping.
std::vector<std::uint8_t> Zt48Simulator::answer(std::vector<std::uint8_t> request) {
    // libmodbus checks the frame: length by function, then station and CRC.
    drain(engine_[1]);
    // Both directions are emptied first, so leftovers of an earlier frame cannot mix with this
    // one.
    drain(engine_[0]);
    if (!writeAll(engine_[0], request.data(), request.size())) {
        say("ignored: engine write failed");
        return {};
    }
    std::uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
    const int len = ::modbus_receive(ctx_, req);
    // libmodbus reads only as many bytes as the function calls for. An 8-byte request with 2 stray
    // bytes behind it gives 8 against 10 and is dropped.
    if (len <= 0 || static_cast<std::size_t>(len) != request.size()) {
        // Saved first, because the reads in drain() set errno themselves.
        const int err = errno;
        drain(engine_[1]);
        say(std::string("ignored: bad frame (") + (len <= 0 ? ::modbus_strerror(err) : "wrong length") + ")");
        return {};
    }

    const int own = station();
    // Changed only now, since the CRC that modbus_receive() has just checked covers this byte.
    req[0] = static_cast<std::uint8_t>(own);  // station 0 is answered as our own
    const int function = req[1];
    const int addr = (req[2] << 8) | req[3];
    int exception = 0;
    int count = 1;
    // Stays empty for reads and for refused counts, so the loops over it below then do nothing.
    std::vector<std::uint16_t> values;

    if (function == MODBUS_FC_READ_HOLDING_REGISTERS) {
        count = (req[4] << 8) | req[5];
        if (count < 1 || count > MODBUS_MAX_READ_REGISTERS) {
            exception = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        } else {
            for (int r = addr; r < addr + count && !exception; ++r) {
                const Block* b = blockOf(r);
                if (!b || !b->readable) exception = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
            }
        }
    } else if (function == MODBUS_FC_WRITE_SINGLE_REGISTER || function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        if (function == MODBUS_FC_WRITE_SINGLE_REGISTER) {
            values.push_back(static_cast<std::uint16_t>((req[4] << 8) | req[5]));
        } else {
            count = (req[4] << 8) | req[5];
            // The byte count must agree, 4 for 2 registers, before the values are picked out of
            // the frame.
            if (count < 1 || count > MODBUS_MAX_WRITE_REGISTERS || req[6] != count * 2) {
                exception = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
            } else {
                for (int i = 0; i < count; ++i)
                    values.push_back(static_cast<std::uint16_t>((req[7 + 2 * i] << 8) | req[8 + 2 * i]));
            }
        }
        // The first register that fails decides the exception. Writing 7 and 12 to registers 30
        // and 31 is refused with 03 because of the 12, and the station stays as it was.
        for (int i = 0; i < static_cast<int>(values.size()) && !exception; ++i) {
            const Block* b = blockOf(addr + i);
            if (!b || !b->writable) {
                exception = MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
            } else if (values[static_cast<std::size_t>(i)] < b->minValue ||
                       values[static_cast<std::size_t>(i)] > b->maxValue) {
                exception = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
            }
        }
    } else {
        exception = MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    }

    int newStation = -1;
    int newBaudCode = -1;
    int rc;
    {
        // modbus_reply() reads and writes the mapping, so the lock is held across it to keep the
        // test's threads out.
        std::lock_guard<std::mutex> l(mu_);
        if (exception) {
            rc = ::modbus_reply_exception(ctx_, req, static_cast<unsigned>(exception));
        } else {
            // Stores written values in the mapping and puts the reply into the socket pair. The
            // loop below therefore finds the new values in the registers.
            rc = ::modbus_reply(ctx_, req, len, map_);
            std::uint16_t* r = map_->tab_registers;
            for (int i = 0; i < static_cast<int>(values.size()); ++i) {
                const int at = addr + i;
                if (at == reg::kRestart) {
                    // The code does not stay behind: holding(37) reads 0 after a restart.
                    r[reg::kRestart] = 0;
                    restartLocked();
                } else if (at == reg::kStation) {
                    newStation = r[at];
                } else if (at == reg::kBaudCode) {
                    newBaudCode = r[at];
                }
            }
            // A write may have changed an offset. Refreshing here keeps the temperature registers
            // current for the next read.
            if (!values.empty()) refreshTemperaturesLocked();
        }
    }
    if (rc < 0) {
        say(std::string("reply failed: ") + ::modbus_strerror(errno));
        return {};
    }

    std::vector<std::uint8_t> reply(MODBUS_RTU_MAX_ADU_LENGTH);
    // The reply is already in the socket pair, written on this same thread, so the read needs no
    // wait.
    const ssize_t n = ::read(engine_[0], reply.data(), reply.size());
    reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (reply.empty()) say("reply failed: nothing built");

    pendingStation_ = newStation;
    pendingBaudCode_ = newBaudCode;
    return reply;
}

void Zt48Simulator::sendReply(const std::vector<std::uint8_t>& reply) {
    // The console may have closed the port or changed its rate since the
    // request came: such a reply is lost on the line.
    std::string why;
    // Unlike the check in handleFrame(), this one also needs the port to be open at this moment.
    if (!consoleListening(true, &why)) {
        say("reply lost: " + why);
        return;
    }
    const int split = splitPauseMs_.load();
    bool ok;
    if (split > 0 && reply.size() > 1) {
        // A reply of 7 bytes goes out as 3 and 4.
        const std::size_t half = reply.size() / 2;
        ok = writeAll(master_, reply.data(), half);
        say("tx " + HexText({reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(half)}) + " (pause " +
            std::to_string(split) + " ms)");
        if (ok && pause(split)) {
            ok = writeAll(master_, reply.data() + half, reply.size() - half);
            say("tx " + HexText({reply.begin() + static_cast<std::ptrdiff_t>(half), reply.end()}));
        }
    } else {
        ok = writeAll(master_, reply.data(), reply.size());
        say("tx " + HexText(reply));
    }
    if (!ok) say("reply lost: write failed");
    // Reached only when the console was listening; a reply lost before that leaves the previous
    // one in place. The bytes kept include any noise or flipped CRC.
    std::lock_guard<std::mutex> l(mu_);
    lastReply_ = reply;
}

}  // namespace tdsim
