#include "console/toolkit/stopsignals.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace td {

namespace {

// The pipe's write end while a watch is installed, -1 otherwise: all that
// the signal handler may look at.
volatile std::sig_atomic_t watchFd = -1;

extern "C" void onStopSignal(int) {
    const int saved = errno;
    const int fd = watchFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a wake-up: nothing is lost by dropping this one.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool setFlags(int fd) {
    const int fl = ::fcntl(fd, F_GETFL);
    const int fdfl = ::fcntl(fd, F_GETFD);
    return fl >= 0 && fdfl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, fdfl | FD_CLOEXEC) == 0;
}

}  // namespace

StopSignals::StopSignals(std::function<void()> stop, QObject* parent) : QObject(parent), stop_(std::move(stop)) {
    if (watchFd >= 0) return;  // another watch is installed
    int fds[2];
    if (::pipe(fds) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    if (!setFlags(readFd_) || !setFlags(writeFd_)) return;

    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { drain(); });

    watchFd = writeFd_;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // A signal ignored from the start (nohup, a script's background job)
        // stays ignored: whoever started the program asked for that.
        bool ok = ::sigaction(kSignals[i], nullptr, &previous_[i]) == 0;
        if (ok && previous_[i].sa_handler != SIG_IGN) {
            ok = ::sigaction(kSignals[i], &sa, nullptr) == 0;
            taken_[i] = ok;
        }
        if (!ok) {
            putBack();
            watchFd = -1;
            return;
        }
    }
    installed_ = true;
}

void StopSignals::putBack() {
    for (int i = 0; i < kSignalCount; ++i) {
        if (taken_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
        taken_[i] = false;
    }
}

StopSignals::~StopSignals() {
    if (installed_) {
        putBack();
        watchFd = -1;
    }
    notifier_.reset();
    if (readFd_ >= 0) ::close(readFd_);
    if (writeFd_ >= 0) ::close(writeFd_);
}

void StopSignals::drain() {
    char buf[64];
    bool woken = false;
    while (::read(readFd_, buf, sizeof buf) > 0) woken = true;
    if (woken && stop_) stop_();
}

}  // namespace td
