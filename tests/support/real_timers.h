// Real-time timers and event pump for end-to-end tests on ptys: a single
// threaded loop that plays the part of the console's event loop.
//
//   RealLoop loop;
//   RealTimer poll(loop), clock(loop);
//   cAutoComm scanner(loop);                 // loop.pump() runs due ticks
//   bool done = false;
//   loop.runUntil([&] { return done; }, std::chrono::seconds(20));
//
// Ticks are raised only from inside pump() or runUntil(), on the calling
// thread, so everything stays on one thread as in the console.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/eventpump.h"
#include "platform/timer.h"

namespace tdtest {

class RealTimer;

class RealLoop final : public td::EventPump {
public:
    using Clock = std::chrono::steady_clock;

    RealLoop() = default;
    RealLoop(const RealLoop&) = delete;
    RealLoop& operator=(const RealLoop&) = delete;
    ~RealLoop() override;

    // Raises Tick once on every timer that is due now.
    void pump() override;
    // Runs due ticks until done() is true (checked after every round) or
    // limit has passed; returns done().
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    friend class RealTimer;
    bool has(const RealTimer* t) const;
    std::vector<RealTimer*> timers_;
};

class RealTimer final : public td::Timer {
public:
    explicit RealTimer(RealLoop& loop);
    ~RealTimer() override;
    RealTimer(const RealTimer&) = delete;
    RealTimer& operator=(const RealTimer&) = delete;

    void setEnabled(bool on) override;
    bool enabled() const override { return enabled_; }
    void setInterval(int ms) override;
    int interval() const override { return interval_; }

private:
    friend class RealLoop;
    void restart();

    RealLoop* loop_;
    bool enabled_ = false;
    int interval_ = 0;
    bool inTick_ = false;  // a pump inside its own handler does not tick it again
    RealLoop::Clock::time_point due_{};
};

}  // namespace tdtest
