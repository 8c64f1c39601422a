#include "platform/sio_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "platform/portmap.h"
#include "platform/sio_rate.h"

namespace td {

namespace {

struct BaudEntry {
    int rate;
    speed_t constant;  // B0 where termios has no constant for the rate
};

// Index = baud code.
constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},     {2400, B2400},     {4800, B4800},     {7200, B0},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#else
    {460800, B0},
#endif
#ifdef B921600
    {921600, B921600},
#else
    {921600, B0},
#endif
};
constexpr int kBaudCount = static_cast<int>(sizeof kBauds / sizeof kBauds[0]);
static_assert(kBaudCount == 20);

constexpr int kDataBitsMask = 0x03;
constexpr int kTwoStopBits = 0x04;
constexpr int kParityMask = 0x38;
constexpr int kParityOdd = 0x08;
constexpr int kParityEven = 0x18;
constexpr int kParityMark = 0x28;
constexpr int kParitySpace = 0x38;

constexpr int kFlowHardware = 0x03;  // CTS and RTS: termios has one flag for both
constexpr int kFlowXonTx = 0x04;     // honour XON/XOFF from the device
constexpr int kFlowXonRx = 0x08;     // send XON/XOFF to the device

#ifdef CMSPAR
constexpr tcflag_t kLineFlags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
#else
constexpr tcflag_t kLineFlags = CSIZE | CSTOPB | PARENB | PARODD;
#endif

bool modemLineAbsent(int err) {
    // A pseudo-terminal and some adapters have no modem lines at all.
    return err == ENOTTY || err == EINVAL;
}

// A pseudo-terminal's slave side always reports CS8 and no parity, whatever
// was asked; everything else it keeps.
bool isPseudoTerminal(int fd) {
#ifdef __linux__
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        return false;
    }
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;  // Unix98 pty slaves
#else
    (void)fd;
    return false;
#endif
}

long currentRate(int fd, const struct termios& t) {
    const long driverRate = sio_rate::ReadRate(fd);
    if (driverRate > 0) {
        return driverRate;
    }
    const speed_t s = cfgetospeed(&t);
    for (const BaudEntry& b : kBauds) {
        if (b.constant != B0 && b.constant == s) {
            return b.rate;
        }
    }
    return -1;
}

// One Bxxx rate for both directions. On Linux cfsetispeed writes the rate
// field that input shares with output and leaves the separate input-rate
// bits as they were: after a custom rate they still say "other", and the
// input would keep the custom rate. Put the same constant there.
void setBothSpeeds(struct termios& t, speed_t speed) {
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
#if defined(__linux__) && defined(CIBAUD)
    constexpr int kInputShift = 16;  // IBSHIFT of the kernel's termbits
    static_assert(CIBAUD == (CBAUD << kInputShift));
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CIBAUD)) |
                ((static_cast<tcflag_t>(speed) & CBAUD) << kInputShift);
#endif
}

constexpr std::uint32_t kDrainStepMs = 5;

using Clock = std::chrono::steady_clock;

}  // namespace

int BaudRateOfCode(int code) {
    if (code < 0 || code >= kBaudCount) {
        return -1;
    }
    return kBauds[code].rate;
}

bool SetLineMode(struct termios& t, int mode) {
    if ((mode & ~(kDataBitsMask | kTwoStopBits | kParityMask)) != 0) {
        return false;
    }
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tcflag_t flags = sizes[mode & kDataBitsMask];
    if ((mode & kTwoStopBits) != 0) {
        flags |= CSTOPB;
    }
    switch (mode & kParityMask) {
    case 0:
        break;
    case kParityOdd:
        flags |= PARENB | PARODD;
        break;
    case kParityEven:
        flags |= PARENB;
        break;
#ifdef CMSPAR
    case kParityMark:
        flags |= PARENB | PARODD | CMSPAR;
        break;
    case kParitySpace:
        flags |= PARENB | CMSPAR;
        break;
#endif
    default:
        return false;
    }
    t.c_cflag = (t.c_cflag & ~kLineFlags) | flags;
    return true;
}

std::uint32_t CharacterTimeUs(const struct termios& t, long rate) {
    if (rate <= 0) {
        return 0;
    }
    long bits = 1;  // the start bit
    switch (t.c_cflag & CSIZE) {
    case CS5:
        bits += 5;
        break;
    case CS6:
        bits += 6;
        break;
    case CS7:
        bits += 7;
        break;
    default:
        bits += 8;
        break;
    }
    bits += (t.c_cflag & PARENB) != 0 ? 1 : 0;
    bits += (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return static_cast<std::uint32_t>((bits * 1'000'000L + rate - 1) / rate);
}

bool WaitForOutputDrain(const std::function<long()>& queued, std::uint32_t charTimeUs, std::uint32_t timeoutMs,
                        TickCounter& ticks, const std::function<void(std::uint32_t ms)>& sleepMs) {
    const std::uint32_t start = ticks.GetTickCount();
    long left = queued();
    if (left <= 0) {
        return left == 0;
    }
    // Nothing more is written meanwhile: what is queued now bounds the wait.
    const std::uint64_t lineMs = (static_cast<std::uint64_t>(left) * charTimeUs + 999) / 1000;
    const std::uint32_t budget =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(lineMs + timeoutMs, UINT32_MAX));
    for (;;) {
        const std::uint32_t spent = ticks.GetTickCount() - start;
        if (spent >= budget) {
            return false;
        }
        sleepMs(std::min(kDrainStepMs, budget - spent));
        left = queued();
        if (left <= 0) {
            return left == 0;
        }
    }
}

PosixSio::PosixSio(std::string lockDir) : lockDir_(std::move(lockDir)) {}

PosixSio::~PosixSio() {
    while (!ports_.empty()) {
        sio_close(ports_.begin()->first);
    }
}

PosixSio::Port* PosixSio::find(int port) {
    const auto it = ports_.find(port);
    return it == ports_.end() ? nullptr : &it->second;
}

int PosixSio::fdOf(int port) const {
    const auto it = ports_.find(port);
    return it == ports_.end() ? -1 : it->second.fd;
}

std::string PosixSio::lockFileOf(int port) const {
    const auto it = ports_.find(port);
    return it == ports_.end() ? std::string() : it->second.lock.path();
}

long PosixSio::outputQueued(int fd) const {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) {
        return -1;
    }
#ifdef TIOCSERGETLSR
    // The queue empties before the UART's last bytes have left it.
    unsigned int lsr = 0;
    if (queued == 0 && ::ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && (lsr & TIOCSER_TEMT) == 0) {
        queued = 1;
    }
#endif
    return queued;
}

int PosixSio::getLine(int fd, struct termios& t) const {
    return ::tcgetattr(fd, &t);
}

int PosixSio::setLine(int fd, const struct termios& t) const {
    return ::tcsetattr(fd, TCSANOW, &t);
}

TickCounter& PosixSio::drainTicks() const {
    return systemTicks();
}

void PosixSio::drainPause(std::uint32_t ms) const {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int PosixSio::sio_open(int port) {
    if (find(port) != nullptr) {
        return SIO_BUSY;
    }
    const std::string path = ResolveComPort(port);
    if (path.empty()) {
        return SIO_BADPORT;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return SIO_BADPORT;
        case EBUSY:
            return SIO_BUSY;
        default:
            return SIO_OPENFAIL;
        }
    }
    // Nothing of the device changes until the first configuration: a probe
    // (open and close) leaves the line, its input and its holders as found.
    auto fail = [fd](int code) {
        ::close(fd);
        return code;
    };
    if (::isatty(fd) == 0) {
        return fail(SIO_BADPORT);
    }
    // Root opens a port that another program holds with TIOCEXCL: ask first.
    // (A system that cannot say counts as not set.)
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        return fail(SIO_BUSY);
    }
    // TIOCEXCL alone races and root ignores it; the flock keeps a second open out even as root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return fail(errno == EWOULDBLOCK ? SIO_BUSY : SIO_OPENFAIL);
    }
    Port p;
    p.fd = fd;
    if (getLine(fd, p.saved.t) != 0) {
        return fail(SIO_OPENFAIL);
    }
    p.saved.rates = sio_rate::ReadRates(fd);
    // Links resolve to the device, so every name of one device has one lock.
    std::string device = path;
    if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
        device = real;
        std::free(real);
    }
    if (p.lock.take(lockDir_, device, ::getpid()) == UucpLock::Result::Busy) {
        return fail(SIO_BUSY);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        p.lock.release();
        return fail(SIO_OPENFAIL);
    }
    p.exclusiveSet = true;
    ports_[port] = std::move(p);
    return 0;
}

int PosixSio::sio_close(int port) {
    const auto it = ports_.find(port);
    if (it == ports_.end()) {
        return SIO_BADPORT;
    }
    Port p = std::move(it->second);
    ports_.erase(it);
    const int fd = p.fd;
    // Any of these may fail on a device that has gone; the close still
    // releases it. The last frame leaves at the rate and format it was
    // written for, and the settings go back while the port is still held.
    if (p.wrote) {
        struct termios line {};
        const std::uint32_t charTimeUs = getLine(fd, line) == 0 ? CharacterTimeUs(line, currentRate(fd, line)) : 0;
        WaitForOutputDrain([this, fd] { return outputQueued(fd); }, charTimeUs, p.writeTimeoutMs, drainTicks(),
                           [this](std::uint32_t ms) { drainPause(ms); });
    }
    if (p.configured) {
        setLine(fd, p.saved.t);
        sio_rate::PutBackCustomRates(fd, p.saved.rates);
    }
    if (p.exclusiveSet) {
        ::ioctl(fd, TIOCNXCL);
    }
    p.lock.release();
    ::flock(fd, LOCK_UN);
    return ::close(fd) == 0 ? 0 : SIO_IOERROR;
}

void PosixSio::prepareForUse(const Port& p, struct termios& t) const {
    if (p.configured) {
        return;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // A byte with a parity or framing error arrives as received: no check,
    // no marking, not dropped. The frame's CRC decides.
    t.c_iflag &= ~static_cast<tcflag_t>(INPCK | IGNPAR | PARMRK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

void PosixSio::markInUse(Port& p) {
    if (p.configured) {
        return;
    }
    // Bytes that waited in the device before the port was put to use belong
    // to no one here (an earlier holder's answer, say): start empty.
    ::tcflush(p.fd, TCIFLUSH);
    p.configured = true;
}

int PosixSio::sio_ioctl(int port, int baud, int mode) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    if (baud < 0 || baud >= kBaudCount) {
        return SIO_BADPARM;
    }
    const BaudEntry& rate = kBauds[baud];

    struct termios old {};
    if (getLine(p->fd, old) != 0) {
        return SIO_IOERROR;
    }
    const sio_rate::Rates oldRates = sio_rate::ReadRates(p->fd);
    struct termios t = old;
    prepareForUse(*p, t);
    if (!SetLineMode(t, mode)) {
        return SIO_BADPARM;
    }
    if (rate.constant != B0) {
        setBothSpeeds(t, rate.constant);
    }
    // From the first change on, every failure puts the old settings back.
    const auto apply = [&]() -> int {
        if (setLine(p->fd, t) != 0) {
            return errno == EINVAL ? SIO_BADPARM : SIO_IOERROR;
        }
        if (rate.constant == B0 &&
            sio_rate::SetCustomRate(p->fd, static_cast<std::uint32_t>(rate.rate)) != 0) {
            return SIO_BADPARM;
        }
        // tcsetattr succeeds when any part was applied: check every part.
        struct termios got {};
        if (getLine(p->fd, got) != 0) {
            return SIO_IOERROR;
        }
        tcflag_t checked = kLineFlags;
        if (isPseudoTerminal(p->fd)) {
            checked &= ~(CSIZE | PARENB);
        }
        bool same = (got.c_cflag & checked) == (t.c_cflag & checked);
        if (rate.constant != B0) {
            same = same && ::cfgetospeed(&got) == rate.constant;
        }
        // Where the driver tells its exact rates, both directions must be right.
        const sio_rate::Rates now = sio_rate::ReadRates(p->fd);
        if (now.output > 0 || rate.constant == B0) {
            same = same && now.output == rate.rate && now.input == rate.rate;
        }
        return same ? 0 : SIO_BADPARM;
    };
    if (const int err = apply(); err != 0) {
        setLine(p->fd, old);
        sio_rate::PutBackCustomRates(p->fd, oldRates);
        return err;
    }
    markInUse(*p);
    return 0;
}

int PosixSio::sio_flowctrl(int port, int mode) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    if ((mode & ~(kFlowHardware | kFlowXonTx | kFlowXonRx)) != 0) {
        return SIO_BADPARM;
    }
    struct termios old {};
    if (getLine(p->fd, old) != 0) {
        return SIO_IOERROR;
    }
    struct termios t = old;
    prepareForUse(*p, t);
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if ((mode & kFlowHardware) != 0) {
        t.c_cflag |= CRTSCTS;
    }
    if ((mode & kFlowXonTx) != 0) {
        t.c_iflag |= IXON;
    }
    if ((mode & kFlowXonRx) != 0) {
        t.c_iflag |= IXOFF;
    }
    // From the first change on, every failure puts the old settings back.
    const auto apply = [&]() -> int {
        if (setLine(p->fd, t) != 0) {
            return SIO_IOERROR;
        }
        struct termios got {};
        if (getLine(p->fd, got) != 0) {
            return SIO_IOERROR;
        }
        const bool same = (got.c_cflag & CRTSCTS) == (t.c_cflag & CRTSCTS) &&
                          (got.c_iflag & (IXON | IXOFF)) == (t.c_iflag & (IXON | IXOFF));
        return same ? 0 : SIO_BADPARM;
    };
    if (const int err = apply(); err != 0) {
        setLine(p->fd, old);
        return err;
    }
    markInUse(*p);
    return 0;
}

int PosixSio::setModemLine(int port, int line, int level) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    int bits = line;
    if (::ioctl(p->fd, level != 0 ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
        return 0;
    }
    return modemLineAbsent(errno) ? 0 : SIO_IOERROR;
}

int PosixSio::sio_DTR(int port, int level) {
    return setModemLine(port, TIOCM_DTR, level);
}

int PosixSio::sio_RTS(int port, int level) {
    return setModemLine(port, TIOCM_RTS, level);
}

int PosixSio::sio_getbaud(int port) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    struct termios t {};
    if (getLine(p->fd, t) != 0) {
        return SIO_IOERROR;
    }
    const long rate = currentRate(p->fd, t);
    return rate > 0 ? static_cast<int>(rate) : SIO_IOERROR;
}

int PosixSio::sio_read(int port, std::uint8_t* buf, int len) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    if (buf == nullptr || len < 0) {
        return SIO_BADPARM;
    }
    if (len == 0) {
        return 0;
    }
    // One system call when nothing waits (the common case at every poll):
    // poll first, read only what it reports.
    struct pollfd pfd {p->fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&pfd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return SIO_IOERROR;
    }
    if (ready == 0) {
        return 0;
    }
    const bool hungUp = (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if ((pfd.revents & POLLIN) == 0) {
        return hungUp ? SIO_IOERROR : 0;
    }
    for (;;) {
        const ssize_t n = ::read(p->fd, buf, static_cast<size_t>(len));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return SIO_IOERROR;
        }
        // Nothing after all: a hung-up line reads 0 for ever.
        return hungUp ? SIO_IOERROR : 0;
    }
}

int PosixSio::sio_write(int port, const std::uint8_t* buf, int len) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    if (buf == nullptr || len < 0) {
        return SIO_BADPARM;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(p->writeTimeoutMs);
    int done = 0;
    int failure = 0;
    while (done < len) {
        const ssize_t n = ::write(p->fd, buf + done, static_cast<size_t>(len - done));
        if (n > 0) {
            done += static_cast<int>(n);
            p->wrote = true;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            failure = SIO_IOERROR;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            failure = SIO_WRITETIMEOUT;
            break;
        }
        struct pollfd pfd {p->fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) {
            failure = SIO_IOERROR;
            break;
        }
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            failure = SIO_IOERROR;
            break;
        }
    }
    // What went out counts; a code only when nothing did.
    return done > 0 || failure == 0 ? done : failure;
}

int PosixSio::sio_GetWriteTimeouts(int port, std::uint32_t* ms) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    if (ms == nullptr) {
        return SIO_BADPARM;
    }
    *ms = p->writeTimeoutMs;
    return 0;
}

int PosixSio::sio_SetWriteTimeouts(int port, std::uint32_t ms) {
    Port* p = find(port);
    if (p == nullptr) {
        return SIO_BADPORT;
    }
    p->writeTimeoutMs = ms;
    return 0;
}

}  // namespace td
