// Watches for SIGINT and SIGTERM without waking the program.
//
// While a StopSignals exists, either signal runs its handler from the event
// loop: the signal handler only writes a byte into a pipe (its write end non-
// blocking, so the handler never waits), and a socket notifier on the read
// end wakes the loop. Signals that arrive together run the handler once.
// The destructor puts the previous dispositions back. One watch at a time.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

namespace td {

class StopSignals : public QObject {
public:
    // stop runs on the event loop's thread once per burst of signals; it
    // may quit the loop but must not destroy this watch.
    explicit StopSignals(std::function<void()> stop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the pipe or the handlers could not be set up; the signals
    // then keep their previous dispositions.
    bool Installed() const { return installed_; }

private:
    void drain();

    std::function<void()> stop_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace td
