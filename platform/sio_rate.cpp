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
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = rate;
    t.c_ispeed = rate;
    return ::ioctl(fd, TCSETS2, &t) == 0 ? 0 : -1;
}

long ReadRate(int fd) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) {
        return -1;
    }
    return static_cast<long>(t.c_ospeed);
}

#else

int SetCustomRate(int, std::uint32_t) {
    errno = ENOTSUP;
    return -1;
}

long ReadRate(int) {
    return -1;
}

#endif

}  // namespace td::sio_rate
