// The serial-port library on POSIX termios.
//
// Ports are addressed by COM number and resolved through the port map
// (platform/portmap.h). A port is held exclusively while open (flock,
// TIOCEXCL and a UUCP lock file), and keeps its own write time-out.
//
// An open only takes the port: a port that another program holds (its
// TIOCEXCL set, its flock taken, or a live lock file) is busy, and an open
// followed by a close leaves the device as it was found. The first
// configuration (sio_ioctl or sio_flowctrl) puts the port to use: raw,
// non-blocking reads, CLOCAL | CREAD, no parity checking or marking, and an
// empty input queue. Close lets written bytes drain (for as long as the
// queued bytes need at the line's rate, plus the write time-out), then puts
// back the line settings the port had before, when they were changed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/sio.h"
#include "platform/sio_rate.h"
#include "platform/ticks.h"
#include "platform/uucp_lock.h"

namespace td {

// The rate in bit/s of baud code 0..19, or -1 for any other code.
int BaudRateOfCode(int code);

// Puts the data bits, stop bits and parity of a line mode (data bits 0..3 =
// 5..8 | 4 two stop bits | parity 0 none, 8 odd, 24 even, 40 mark, 56 space)
// into t's c_cflag. False, with t untouched, for a mode outside those values
// or one the system cannot express (mark/space without CMSPAR).
bool SetLineMode(struct termios& t, int mode);

// The time one character takes on a line of rate bit/s in t's format (start
// bit, data bits, parity bit, stop bits), in microseconds rounded up; 0 when
// the rate is not known (<= 0).
std::uint32_t CharacterTimeUs(const struct termios& t, long rate);

// Waits until queued() reports no byte left, looking again every few ms, for
// at most the time the bytes queued at the start need on the line (charTimeUs
// each) plus timeoutMs, on ticks. True when the queue emptied; false when the
// time ran out or queued() failed (< 0).
bool WaitForOutputDrain(const std::function<long()>& queued, std::uint32_t charTimeUs, std::uint32_t timeoutMs,
                        TickCounter& ticks, const std::function<void(std::uint32_t ms)>& sleepMs);

// Where serial programs keep their UUCP lock files.
inline constexpr const char* kSystemLockDir = "/var/lock";

class PosixSio : public SioLibrary {
public:
    // lockDir: the folder of UUCP lock files; "" takes and honours none.
    explicit PosixSio(std::string lockDir = kSystemLockDir);
    ~PosixSio() override;
    PosixSio(const PosixSio&) = delete;
    PosixSio& operator=(const PosixSio&) = delete;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int level) override;
    int sio_RTS(int port, int level) override;
    int sio_getbaud(int port) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t* ms) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t ms) override;

    // The descriptor of an open port, or -1.
    int fdOf(int port) const;
    // The path of the lock file an open port holds, or "".
    std::string lockFileOf(int port) const;

protected:
    // Bytes written to fd that have not left the device yet (< 0: unknown).
    virtual long outputQueued(int fd) const;
    // The line's settings: tcgetattr and tcsetattr (TCSANOW), 0 on success.
    virtual int getLine(int fd, struct termios& t) const;
    virtual int setLine(int fd, const struct termios& t) const;
    // The clock and the pause of the close's wait for the output to drain.
    virtual TickCounter& drainTicks() const;
    virtual void drainPause(std::uint32_t ms) const;

private:
    struct LineState {
        struct termios t {};
        sio_rate::Rates rates;
    };
    struct Port {
        int fd = -1;
        std::uint32_t writeTimeoutMs = 0;
        LineState saved;          // the device's settings before the open
        bool configured = false;  // the settings were changed: put `saved` back at close
        bool wrote = false;       // bytes were written: let them drain at close
        bool exclusiveSet = false;  // TIOCEXCL is ours to clear
        UucpLock lock;
    };
    Port* find(int port);
    int setModemLine(int port, int line, int level);
    // The first configuration's raw line in t, once the port is to be used.
    void prepareForUse(const Port& p, struct termios& t) const;
    void markInUse(Port& p);

    std::string lockDir_;
    std::map<int, Port> ports_;
};

}  // namespace td
