// Line rates outside the termios Bxxx constants.
//
// Kept apart from sio_posix.cpp: the kernel's termios2 headers clash with
// <termios.h>, so only sio_rate.cpp includes them.
#pragma once

#include <cstdint>

namespace td::sio_rate {

// Sets the input and output rate of the tty on fd to exactly `rate` bit/s,
// leaving every other setting as it is. 0 on success, -1 on failure
// (errno set), also where the system has no custom-rate interface.
int SetCustomRate(int fd, std::uint32_t rate);

// The output rate of the tty on fd in bit/s as the driver holds it, or -1
// where the system cannot say (the caller then decodes the Bxxx constant).
long ReadRate(int fd);

// The exact rates of a line, taken before its settings change.
struct Rates {
    long input = -1;
    long output = -1;
};
Rates ReadRates(int fd);

// After tcsetattr has put back earlier settings: tcsetattr carries no rate
// for a line that was at a custom rate (its settings only say "other"), so
// the driver kept the latest one. Puts `earlier` back where the settings say
// "other"; does nothing for a Bxxx rate. 0 on success or nothing to do.
int PutBackCustomRates(int fd, const Rates& earlier);

}  // namespace td::sio_rate
