// A FIFO that tells whether anything opened it, without letting the code
// under test hang on it.
//
// A thread waits in a blocking open for writing, which ends as soon as a
// reader comes; it closes at once (the reader sees end of file) and waits
// again, so a second or third open for reading does not hang either. An
// open for writing would wait for a reader: if the watch is not finished
// within giveUp, a watchdog takes the FIFO off its path and holds a reader
// of its own, so such an open ends (and a lock-file loop finds the path
// free); finish() then reports the FIFO as opened. Both threads reach the
// FIFO through a path-only descriptor, so they end cleanly whatever has
// been renamed over the path meanwhile.
//
//   FifoWatch fifo(path);           // makes the FIFO
//   ... code that must leave it alone ...
//   EXPECT_FALSE(fifo.finish());    // true when something opened it
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoWatch {
public:
    explicit FifoWatch(std::string path, std::chrono::milliseconds giveUp = std::chrono::seconds(10))
        : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) return;
        // O_PATH neither reads nor writes: it is no partner for an open.
        pathFd_ = ::open(path_.c_str(), O_PATH | O_CLOEXEC);
        struct stat st {};
        if (pathFd_ < 0 || ::fstat(pathFd_, &st) != 0) return;
        ino_ = st.st_ino;
        self_ = "/proc/self/fd/" + std::to_string(pathFd_);
        made_ = true;
        writer_ = std::thread([this] {
            for (;;) {
                const int fd = ::open(self_.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
                if (fd < 0) return;
                const bool ours = releasing_;
                if (!ours) ++opens_;
                ::close(fd);
                if (ours) return;
            }
        });
        watchdog_ = std::thread([this, giveUp] {
            std::unique_lock<std::mutex> lock(mu_);
            if (done_cv_.wait_for(lock, giveUp, [this] { return done_; })) return;
            gaveUp_ = true;
            releasing_ = true;
            if (stillThere()) ::unlink(path_.c_str());
            held_ = ::open(self_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        });
    }
    ~FifoWatch() { finish(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool made() const { return made_; }

    // Ends the watch: true when something opened the FIFO, or waited on it
    // until the watch gave up.
    bool finish() {
        if (watchdog_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mu_);
                done_ = true;
            }
            done_cv_.notify_all();
            watchdog_.join();
        }
        if (writer_.joinable()) {
            releasing_ = true;
            // A reader of our own, kept open until the thread is done, ends
            // the waiting open (or the next one at once).
            const int fd = ::open(self_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer_.join();
            if (fd >= 0) ::close(fd);
        }
        for (int* fd : {&held_, &pathFd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
        return opens_ > 0 || gaveUp_;
    }

    // Still this FIFO at the path (nothing was renamed over it).
    bool stillThere() const {
        struct stat st {};
        return ::lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) && st.st_ino == ino_;
    }

private:
    std::string path_;
    std::string self_;
    int pathFd_ = -1;
    int held_ = -1;
    ino_t ino_ = 0;
    bool made_ = false;
    std::atomic<bool> releasing_{false};
    std::atomic<int> opens_{0};
    std::atomic<bool> gaveUp_{false};
    std::mutex mu_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread writer_;
    std::thread watchdog_;
};
