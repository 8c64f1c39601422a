// UUCP lock files: the convention by which serial programs on one machine
// keep out of each other's ports.
//
// A port is held by the process whose pid its lock file names: "LCK..name"
// in the lock folder (Debian: /var/lock, a link to /run/lock), the pid as ten
// decimal characters and a newline (HDB form). A lock whose process is gone
// is stale and may be taken over.
#pragma once

#include <sys/types.h>

#include <string>

namespace td {

// The lock file name for a device, from its resolved path: the path below
// /dev with every '/' as '_' ("/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3"
// -> "LCK..pts_3"); outside /dev the last part of the path.
std::string UucpLockName(const std::string& devicePath);

// The pid a lock file's text names, or 0 when the text names none (empty,
// not a number, 0 or negative).
pid_t UucpLockPid(const std::string& text);

class UucpLock {
public:
    enum class Result {
        Taken,        // the lock file now names this process
        Busy,         // a live process holds the lock (or one that cannot be read)
        Unavailable,  // no lock can be taken here (no folder, not writable): go on without
    };

    UucpLock() = default;
    ~UucpLock() { release(); }
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock for devicePath in folder dir on behalf of pid.
    Result take(const std::string& dir, const std::string& devicePath, pid_t pid);
    // Removes the lock file, when one was taken and it still names our pid.
    void release();
    bool held() const { return !path_.empty(); }
    // The lock file's path while held.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    pid_t pid_ = 0;
};

}  // namespace td
