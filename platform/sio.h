// The serial-port library: eleven routines addressed by COM port number.
//
// cComm reaches the port only through this interface, so tests can put a
// recording double in its place. Every routine takes the COM port number
// first. Results: 0 (or a count) for success, a negative code for failure.
#pragma once

#include <cstdint>

namespace td {

// Failure codes of the POSIX implementation. Callers only test for 0 / > 0.
enum SioError : int {
    SIO_BADPORT = -1,      // no such port, or the port is not open
    SIO_OPENFAIL = -2,     // the device exists but could not be opened
    SIO_BUSY = -3,         // another holder has the port
    SIO_BADPARM = -4,      // a parameter the device cannot take
    SIO_WRITETIMEOUT = -5, // the write time-out passed before every byte went out
    SIO_IOERROR = -6,      // the device reported an error (unplugged, hung up)
};

class SioLibrary {
public:
    virtual ~SioLibrary() = default;

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    // baud: code 0..19 of the baud table; mode: data bits | stop bits | parity.
    virtual int sio_ioctl(int port, int baud, int mode) = 0;
    // mode: 3 hardware (RTS/CTS) flow control, 12 software (XON/XOFF), 0 none.
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int level) = 0;
    virtual int sio_RTS(int port, int level) = 0;
    // The port's current rate in bit/s, or <= 0.
    virtual int sio_getbaud(int port) = 0;
    // Copies up to len received bytes to buf without blocking; returns the
    // count, 0 when nothing is waiting, negative on error or a closed port.
    virtual int sio_read(int port, std::uint8_t* buf, int len) = 0;
    // Writes len bytes within the port's write time-out; returns the count
    // written or a negative code.
    virtual int sio_write(int port, const std::uint8_t* buf, int len) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t* ms) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t ms) = 0;
};

}  // namespace td
