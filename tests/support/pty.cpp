/*
 * Gives tests pseudo-terminals, folders of COMn links, scratch folders and child processes, all
 * released by destructors. In a PtyPair the test plays the device on the master side, while a
 * second descriptor, held on the slave side, lets it look at what the console's end has queued or
 * locked. A PortDir owns such pairs, links them as COMn in a temporary folder and points
 * THERMODESK_PORTS at it for its lifetime. Setup calls that fail mostly throw std::runtime_error;
 * waits that run out return a short or false result, except in writePeer, which throws.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace tdtest {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair() {
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) {
        fail("posix_openpt");
    }
    // The slave cannot be opened until it is unlocked. A constructor that throws gets no
    // destructor call, so each failure path from here on closes the master itself.
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        fail("grantpt/unlockpt");
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        fail("ptsname_r");
    }
    // The master is made non-blocking next, which lets writePeer and readPeer keep their deadlines
    // instead of hanging in a system call.
    slavePath_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);

    // One slave descriptor stays open for the pair's life: without it the
    // master reads EIO whenever the console has the port closed. It takes no
    // lock, so the console's exclusive open is not disturbed.
    slaveKeep_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slaveKeep_ < 0) {
        ::close(master_);
        fail("open " + slavePath_);
    }
    // Raw from the start, so the line discipline passes every byte unchanged.
    struct termios t {};
    // The settings belong to the terminal, not to this descriptor, so later opens of the slave
    // start with them too. With echo left on, bytes from writePeer would come back through
    // readPeer.
    if (::tcgetattr(slaveKeep_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slaveKeep_, TCSANOW, &t);
    }
}

PtyPair::~PtyPair() {
    closePeer();
    if (slaveKeep_ >= 0) {
        ::close(slaveKeep_);
    }
}

// Sends every byte or throws. A full pty buffer gives EAGAIN, and the loop then polls in 10 ms
// steps; the five-second limit keeps a console that does not read from hanging the test.
void PtyPair::writePeer(const td::ByteFrame& bytes) {
    if (master_ < 0) {
        throw std::runtime_error("writePeer after closePeer");
    }
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            fail("write to pty master");
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("write to pty master timed out");
        }
        struct pollfd pfd {master_, POLLOUT, 0};
        ::poll(&pfd, 1, 10);
    }
}

// Returns at most n bytes, and fewer when the time runs out, so callers must check the size. A
// timeout of 0 still collects what is already waiting, because the deadline is looked at only
// after a read that brought nothing.
td::ByteFrame PtyPair::readPeer(std::size_t n, int timeoutMs) {
    td::ByteFrame got;
    if (master_ < 0) {
        return got;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::uint8_t chunk[4096];
    while (got.size() < n) {
        // Never asks for more than is still wanted, so surplus bytes stay queued for the next
        // call. For n = 5000 the first read asks for 4096 bytes, and after a full one the next
        // asks for 904.
        const ssize_t r = ::read(master_, chunk, std::min(sizeof chunk, n - got.size()));
        if (r > 0) {
            got.insert(got.end(), chunk, chunk + r);
            continue;
        }
        if (r < 0 && errno == EINTR) {
            continue;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        // poll would report the hangup at once here, so a short sleep keeps the loop from
        // spinning.
        if (r < 0 && errno == EIO) {
            // No slave side open at the moment: nothing to read yet.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
            continue;
        }
        struct pollfd pfd {master_, POLLIN, 0};
        ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
    return got;
}

// Hangs up the line as seen from the slave side. The -1 makes a second call harmless, including
// the destructor's; afterwards writePeer throws and readPeer returns nothing.
void PtyPair::closePeer() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

// Counts bytes sent by the master that nobody has read from the slave yet. The queue is shared by
// all slave descriptors, so the held one sees the console's backlog; -1 means the query failed.
int PtyPair::queuedInput() const {
    int n = 0;
    return ::ioctl(slaveKeep_, FIONREAD, &n) == 0 ? n : -1;
}

bool PtyPair::waitQueued(int n, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (queuedInput() < n) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Removes the bytes from the queue the console reads, so the console will not see them. It makes
// one non-blocking read: the result may be shorter than n, and is empty when nothing waits.
td::ByteFrame PtyPair::readHeld(std::size_t n) {
    td::ByteFrame got(n);
    ssize_t r = -1;
    do {
        r = ::read(slaveKeep_, got.data(), n);
    } while (r < 0 && errno == EINTR);
    got.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
    return got;
}

// Exclusive mode is a property of the terminal, so the held descriptor sees it when another one
// set it. Returns 1 or 0, or -1 when the query fails.
int PtyPair::exclusiveFlag() const {
    int on = 0;
    return ::ioctl(slaveKeep_, TIOCGEXCL, &on) == 0 ? (on != 0 ? 1 : 0) : -1;
}

// For /dev/pts/7 the result is LCK..pts_7.
std::string PtyPair::lockFileName() const {
    static const std::string pts = "/dev/pts/";
    if (slavePath_.compare(0, pts.size(), pts) != 0) {
        throw std::runtime_error("not a /dev/pts device: " + slavePath_);
    }
    return "LCK..pts_" + slavePath_.substr(pts.size());
}

namespace {

// Removes a flat folder of files and links.
void removeFolder(const std::string& path) {
    // unlink takes away a link itself and leaves its target alone. Errors are ignored, as this
    // runs in destructors; a subfolder would make the final rmdir fail and the folder stay.
    if (DIR* d = ::opendir(path.c_str()); d != nullptr) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                ::unlink((path + "/" + name).c_str());
            }
        }
        ::closedir(d);
    }
    ::rmdir(path.c_str());
}

}  // namespace

PortDir::PortDir() {
    // A writable array, because mkdtemp fills in the X's in place.
    char templ[] = "/tmp/thermodesk-ports-XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        fail("mkdtemp");
    }
    path_ = templ;
    // hadEnv_ tells an unset variable from an empty one, so the destructor can restore either. The
    // environment is process-wide: nested PortDirs must end in reverse order.
    if (const char* old = std::getenv("THERMODESK_PORTS"); old != nullptr) {
        hadEnv_ = true;
        oldEnv_ = old;
    }
    ::setenv("THERMODESK_PORTS", path_.c_str(), 1);
}

PortDir::~PortDir() {
    ptys_.clear();
    removeFolder(path_);
    if (hadEnv_) {
        ::setenv("THERMODESK_PORTS", oldEnv_.c_str(), 1);
    } else {
        ::unsetenv("THERMODESK_PORTS");
    }
}

// The pair lives on the heap, so the returned reference stays valid when more are added, until the
// PortDir ends.
PtyPair& PortDir::addPty(int n) {
    auto pty = std::make_unique<PtyPair>();
    link(n, pty->slavePath());
    ptys_.push_back(std::move(pty));
    return *ptys_.back();
}

// An existing COMn is replaced, since symlink refuses a name in use. The target need not exist,
// which allows dangling links.
void PortDir::link(int n, const std::string& target) {
    const std::string name = path_ + "/COM" + std::to_string(n);
    ::unlink(name.c_str());
    if (::symlink(target.c_str(), name.c_str()) != 0) {
        fail("symlink " + name);
    }
}

TempFolder::TempFolder() {
    char templ[] = "/tmp/thermodesk-folder-XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
        fail("mkdtemp");
    }
    path_ = templ;
}

TempFolder::~TempFolder() {
    removeFolder(path_);
}

void TempFolder::writeFile(const std::string& name, const std::string& text) const {
    std::ofstream out(path_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing here brings out write errors that the stream's destructor would swallow; a failed
    // open is caught as well.
    if (!out.flush()) {
        throw std::runtime_error("write " + path_ + "/" + name);
    }
}

// A missing file and an empty one both give an empty string; only exists tells them apart.
std::string TempFolder::readFile(const std::string& name, bool* exists) const {
    std::ifstream in(path_ + "/" + name, std::ios::binary);
    if (exists != nullptr) {
        *exists = static_cast<bool>(in);
    }
    if (!in) {
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a dangling link counts as present.
bool TempFolder::has(const std::string& name) const {
    struct stat st {};
    return ::lstat((path_ + "/" + name).c_str(), &st) == 0;
}

// The pid is right-aligned in ten columns: 1234 gives six spaces, the digits and a newline, 11
// bytes in all.
std::string HdbLockText(pid_t pid) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%10ld\n", static_cast<long>(pid));
    return buf;
}

LiveProcess::LiveProcess() {
    int fds[2];
    if (::pipe(fds) != 0) {
        fail("pipe");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        // Lives until the parent closes its end of the pipe.
        ::close(fds[1]);
        // read blocks until no write end of the pipe is open. The child has closed its own copy
        // first, or it would keep itself waiting forever.
        char c = 0;
        while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    wake_ = fds[1];
}

// Closing the pipe must come before waitpid, which would otherwise wait for a child that has no
// reason to exit.
LiveProcess::~LiveProcess() {
    ::close(wake_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

pid_t EndedProcessId() {
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        ::_exit(0);
    }
    int status = 0;
    // Until it is reaped, an exited child still holds its pid and would look alive to kill(pid,
    // 0). Afterwards the number is free, and the system may hand it out again later.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return pid;
}

}  // namespace tdtest
