#include "platform/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace td {

namespace {

constexpr std::size_t kMaxLockText = 128;

enum class Found { None, Lock, Unknown };

// What stands at path: nothing (also no folder), a lock file, or something
// that cannot be looked at.
Found lookAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return Found::Lock;
    }
    return errno == ENOENT || errno == ENOTDIR ? Found::None : Found::Unknown;
}

// The lock file's text; false when it cannot be read. Non-blocking and
// regular files only: whatever stands there must not stop the open.
bool readLock(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    text.clear();
    char buf[kMaxLockText];
    while (ok && text.size() < kMaxLockText) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool processAlive(pid_t pid) {
    // EPERM: the process is there, it only is not ours.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

std::string hdbText(pid_t pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10ld\n", static_cast<long>(pid));
    return buf;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the lock file with its text in one step, so no reader ever sees it
// empty: a temporary file in the same folder, linked to the lock's name.
// 0 when created, else the errno (EEXIST: a lock is there).
int createLock(const std::string& dir, const std::string& path, const std::string& text) {
    std::string name = dir + "/LTMP.XXXXXX";
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        return errno;
    }
    const std::string tmp = templ.data();
    int err = 0;
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, text)) {
        err = errno != 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK) {
            // A folder without hard links: create the lock itself, exclusively.
            err = 0;
            const int lock = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (lock < 0) {
                err = errno;
            } else {
                const bool ok = ::fchmod(lock, 0644) == 0 && writeAll(lock, text);
                if (::close(lock) != 0 || !ok) {
                    ::unlink(path.c_str());
                    err = EIO;
                }
            }
        }
    }
    ::unlink(tmp.c_str());
    return err;
}

}  // namespace

std::string UucpLockName(const std::string& devicePath) {
    static const std::string dev = "/dev/";
    std::string rel;
    if (devicePath.compare(0, dev.size(), dev) == 0 && devicePath.size() > dev.size()) {
        rel = devicePath.substr(dev.size());
    } else {
        const std::size_t slash = devicePath.find_last_of('/');
        rel = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    }
    for (char& c : rel) {
        if (c == '/') {
            c = '_';
        }
    }
    return "LCK.." + rel;
}

pid_t UucpLockPid(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    long value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        if (digits == 10) {
            return 0;  // longer than any pid
        }
        value = value * 10 + (text[i] - '0');
    }
    for (; i < text.size(); ++i) {
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') {
            return 0;
        }
    }
    if (digits == 0 || value <= 0 || value != static_cast<pid_t>(value)) {
        return 0;
    }
    return static_cast<pid_t>(value);
}

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::move(other.path_)), pid_(other.pid_) {
    other.path_.clear();
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        pid_ = other.pid_;
        other.path_.clear();
    }
    return *this;
}

UucpLock::Result UucpLock::take(const std::string& dir, const std::string& devicePath, pid_t pid) {
    release();
    if (dir.empty() || pid <= 0) {
        return Result::Unavailable;
    }
    const std::string path = dir + "/" + UucpLockName(devicePath);
    const std::string text = hdbText(pid);
    // Another process may come and go between the looks: a few rounds at most.
    for (int round = 0; round < 3; ++round) {
        switch (lookAt(path)) {
        case Found::Unknown:
            return Result::Unavailable;  // the folder cannot be searched
        case Found::Lock: {
            std::string held;
            if (!readLock(path, held)) {
                return Result::Busy;
            }
            const pid_t holder = UucpLockPid(held);
            // A lock that names no process may be one being written right now.
            if (holder == 0 || processAlive(holder)) {
                return Result::Busy;
            }
            // Stale: its process is gone.
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
                return Result::Unavailable;
            }
            break;
        }
        case Found::None: {
            const int err = createLock(dir, path, text);
            if (err == 0) {
                path_ = path;
                pid_ = pid;
                return Result::Taken;
            }
            if (err != EEXIST) {
                return Result::Unavailable;
            }
            break;  // someone came first: look at theirs
        }
        }
    }
    return Result::Busy;
}

void UucpLock::release() {
    if (path_.empty()) {
        return;
    }
    std::string text;
    if (readLock(path_, text) && UucpLockPid(text) == pid_) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

}  // namespace td
