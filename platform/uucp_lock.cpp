#include "platform/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>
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

// A lock file as read: its text, and what it was (device, inode, mtime).
// The descriptor stays open while the lock is judged, so its inode cannot
// be freed and handed to a newer file meanwhile.
struct LockFile {
    int fd = -1;
    struct stat st {};
    std::string text;

    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Reads the lock file at path; false when it cannot be read. Non-blocking
// and regular files only: whatever stands there must not stop the open.
bool readLock(const std::string& path, LockFile& lock) {
    lock.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (lock.fd < 0) {
        return false;
    }
    if (::fstat(lock.fd, &lock.st) != 0 || !S_ISREG(lock.st.st_mode)) {
        return false;
    }
    lock.text.clear();
    char buf[kMaxLockText];
    while (lock.text.size() < kMaxLockText) {
        const ssize_t n = ::read(lock.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        lock.text.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The lock files that lock objects of this process hold, by device and
// inode. Never destroyed: a lock may be released during the program's exit.
std::mutex heldMutex;
std::set<std::pair<dev_t, ino_t>>& heldHere() {
    static auto* held = new std::set<std::pair<dev_t, ino_t>>;
    return *held;
}

bool heldByThisProcess(const struct stat& st) {
    const std::lock_guard<std::mutex> guard(heldMutex);
    return heldHere().count({st.st_dev, st.st_ino}) != 0;
}

// A lock that names no pid: one being written right now is young. Its age
// counts either way, so a clock set back does not keep it young for long.
bool young(const struct stat& st) {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const std::int64_t age = now - static_cast<std::int64_t>(st.st_mtim.tv_sec);
    return age < kUnreadableLockGraceSeconds && age > -kUnreadableLockGraceSeconds;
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
// 0 when created, with the file's identity in made; else the errno (EEXIST:
// a lock is there).
int createLock(const std::string& dir, const std::string& path, const std::string& text, struct stat& made) {
    std::string name = dir + "/LTMP.XXXXXX";
    std::vector<char> templ(name.begin(), name.end());
    templ.push_back('\0');
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) {
        return errno;
    }
    const std::string tmp = templ.data();
    int err = 0;
    if (::fchmod(fd, 0644) != 0 || !writeAll(fd, text) || ::fstat(fd, &made) != 0) {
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
                const bool ok = ::fchmod(lock, 0644) == 0 && writeAll(lock, text) && ::fstat(lock, &made) == 0;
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
    // What follows the number (a name, a user) does not matter.
    if (digits == 0 || value <= 0 || value != static_cast<pid_t>(value)) {
        return 0;
    }
    return static_cast<pid_t>(value);
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::move(other.path_)), pid_(other.pid_), dev_(other.dev_), ino_(other.ino_) {
    other.path_.clear();
}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        pid_ = other.pid_;
        dev_ = other.dev_;
        ino_ = other.ino_;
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
            LockFile found;
            if (!readLock(path, found)) {
                return Result::Busy;
            }
            const pid_t holder = UucpLockPid(found.text);
            bool stale = false;
            if (holder == 0) {
                stale = !young(found.st);  // young: maybe being written right now
            } else if (holder == pid) {
                stale = !heldByThisProcess(found.st);  // our pid, from an earlier life
            } else {
                stale = !processAlive(holder);
            }
            if (!stale) {
                return Result::Busy;
            }
            judgedStale(path);
            // Remove only the file judged stale: one that another program
            // put in its place meanwhile is looked at afresh.
            struct stat now {};
            if (::lstat(path.c_str(), &now) != 0) {
                if (errno != ENOENT) {
                    return Result::Unavailable;
                }
            } else if (sameFile(now, found.st) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
                return Result::Unavailable;
            }
            break;
        }
        case Found::None: {
            struct stat made {};
            const int err = createLock(dir, path, text, made);
            if (err == 0) {
                path_ = path;
                pid_ = pid;
                dev_ = made.st_dev;
                ino_ = made.st_ino;
                const std::lock_guard<std::mutex> guard(heldMutex);
                heldHere().insert({dev_, ino_});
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
    // Only the file we made, while it still names us.
    LockFile now;
    if (readLock(path_, now) && now.st.st_dev == dev_ && now.st.st_ino == ino_ &&
        UucpLockPid(now.text) == pid_) {
        ::unlink(path_.c_str());
    }
    forget();
}

void UucpLock::forget() {
    {
        const std::lock_guard<std::mutex> guard(heldMutex);
        heldHere().erase({dev_, ino_});
    }
    path_.clear();
}

}  // namespace td
