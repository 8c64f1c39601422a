// Watches for SIGINT, SIGTERM and SIGHUP without waking the program.
//
// SIGHUP is what the program gets when the terminal it was started from
// closes; it is handled as the other two, so the program ends the ordinary
// way instead of being killed with its port still held.
//
// While a StopSignals exists, each of them runs its handler from the event
// loop: the signal handler only writes a byte into a pipe (its write end non-
// blocking, so the handler never waits), and a socket notifier on the read
// end wakes the loop. Signals that arrive together run the handler once.
// A signal that is ignored when the watch begins is left ignored. The
// destructor puts the previous dispositions back. One watch at a time.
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
    // The signals watched, in the order their handlers go in.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

    void drain();
    // Puts back the previous dispositions of the signals taken.
    void putBack();

    std::function<void()> stop_;
    int readFd_ = -1;
    int writeFd_ = -1;
    bool installed_ = false;
    struct sigaction previous_[kSignalCount] {};  // indexed like kSignals
    bool taken_[kSignalCount] {};                 // our handler is in place
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace td
