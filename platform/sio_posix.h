// The serial-port library on POSIX termios.
//
// Ports are addressed by COM number and resolved through the port map
// (platform/portmap.h). A port is held exclusively while open, runs raw and
// non-blocking, and keeps its own write time-out. Open starts with an empty
// input queue; close puts the device's line settings back as they were.
#pragma once

#include <termios.h>

#include <cstdint>
#include <map>

#include "platform/sio.h"

namespace td {

// The rate in bit/s of baud code 0..19, or -1 for any other code.
int BaudRateOfCode(int code);

// Puts the data bits, stop bits and parity of a line mode (data bits 0..3 =
// 5..8 | 4 two stop bits | parity 0 none, 8 odd, 24 even, 40 mark, 56 space)
// into t's c_cflag. False, with t untouched, for a mode outside those values
// or one the system cannot express (mark/space without CMSPAR).
bool SetLineMode(struct termios& t, int mode);

class PosixSio : public SioLibrary {
public:
    PosixSio() = default;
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

private:
    struct Port {
        int fd = -1;
        std::uint32_t writeTimeoutMs = 0;
        struct termios saved {};  // the device's settings before the open, put back at close
    };
    Port* find(int port);
    int setModemLine(int port, int line, int level);

    std::map<int, Port> ports_;
};

}  // namespace td
