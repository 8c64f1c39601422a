/*
 * Gets and sets exact line rates through termios2, fetching the current settings first so that a
 * store changes only the rates. ReadRates is taken before a change, and its result goes to
 * PutBackCustomRates once the old settings are back. Without termios2, reads give -1 and
 * SetCustomRate fails with ENOTSUP.
 */
#include "platform/sio_rate.h"

#include <cerrno>

#ifdef __linux__
#include <sys/ioctl.h>
#include <asm/termbits.h>
#endif

namespace td::sio_rate {

#if defined(__linux__) && defined(TCGETS2) && defined(BOTHER)

int SetCustomRate(int fd, std::uint32_t rate) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return -1;
    }
    // Input has its own rate bits, IBSHIFT above the output's; a Bxxx code left there would make
    // the driver ignore c_ispeed.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : -1;
}

Rates ReadRates(int fd) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return {};
    }
    return Rates{static_cast<long>(t.c_ispeed), static_cast<long>(t.c_ospeed)};
}

int PutBackCustomRates(int fd, const Rates& earlier) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return -1;
    }
    bool change = false;
    // An earlier rate of -1 means unknown, so the driver's present rate stays.
    if ((t.c_cflag & CBAUD) == BOTHER && earlier.output > 0 &&
        t.c_ospeed != static_cast<speed_t>(earlier.output)) {
        t.c_ospeed = static_cast<speed_t>(earlier.output);
        change = true;
    }
    if (((t.c_cflag >> IBSHIFT) & CBAUD) == BOTHER && earlier.input > 0 &&
        t.c_ispeed != static_cast<speed_t>(earlier.input)) {
        t.c_ispeed = static_cast<speed_t>(earlier.input);
        change = true;
    }
    if (!change) {
        return 0;
    }
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : -1;
}

#else

int SetCustomRate(int, std::uint32_t) {
    errno = ENOTSUP;
    return -1;
}

Rates ReadRates(int) {
    return {};
}

int PutBackCustomRates(int, const Rates&) {
    return 0;
}

#endif

long ReadRate(int fd) {
    return ReadRates(fd).output;
}

}  // namespace td::sio_rate
