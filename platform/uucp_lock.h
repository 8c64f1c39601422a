// UUCP lock files: the convention by which serial programs on one machine
// keep out of each other's ports.
//
// A port is held by the process whose pid its lock file names: "LCK..name"
// in the lock folder (Debian: /var/lock, a link to /run/lock), the pid as ten
// decimal characters and a newline (HDB form). A lock is stale, and may be
// taken over, when the process it names has ended, when it names this
// process but no lock of this process holds it (a program started again
// under the pid it had before), or when it names none and is older than a
// few seconds (its writer died before it was done).
#pragma once

#include <sys/types.h>

#include <string>

namespace td {

// The lock file name for a device, from its resolved path: the path below
// /dev with every '/' as '_' ("/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3"
// -> "LCK..pts_3"); outside /dev the last part of the path.
std::string UucpLockName(const std::string& devicePath);

// The pid a lock file's text names: its leading decimal number after spaces
// or tabs, whatever follows it (some programs write "%10d name user"). 0 when
// the text names none (empty, binary, not a number, 0, or too long for a pid).
pid_t UucpLockPid(const std::string& text);

// How long a lock that names no pid counts as one being written right now.
inline constexpr int kUnreadableLockGraceSeconds = 5;

class UucpLock {
public:
    enum class Result {
        Taken,        // the lock file now names this process
        Busy,         // a live process holds the lock (or one that cannot be read)
        Unavailable,  // no lock can be taken here (no folder, not writable): go on without
    };

    UucpLock() = default;
    virtual ~UucpLock() { release(); }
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

protected:
    // Runs between judging the lock file at path stale and removing it: the
    // moment at which another program may take the same stale lock over.
    virtual void judgedStale(const std::string& path) { (void)path; }

private:
    void forget();

    std::string path_;
    pid_t pid_ = 0;
    dev_t dev_ = 0;  // the lock file we made, told apart from any file
    ino_t ino_ = 0;  // that later stands at its name
};

}  // namespace td
