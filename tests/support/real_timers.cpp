#include "tests/support/real_timers.h"

#include <algorithm>
#include <thread>

namespace tdtest {

RealLoop::~RealLoop() {
    for (RealTimer* t : timers_) t->loop_ = nullptr;
}

bool RealLoop::has(const RealTimer* t) const {
    return std::find(timers_.begin(), timers_.end(), t) != timers_.end();
}

void RealLoop::pump() {
    const Clock::time_point now = Clock::now();
    // A handler may make, switch or destroy timers: work on a copy and check
    // that each timer still exists before touching it.
    const std::vector<RealTimer*> snapshot = timers_;
    for (RealTimer* t : snapshot) {
        if (!has(t)) continue;
        if (!t->enabled_ || t->interval_ <= 0 || t->inTick_ || t->due_ > now) continue;
        // Late ticks are not caught up: the next one is a full interval away.
        t->due_ = now + std::chrono::milliseconds(t->interval_);
        t->inTick_ = true;
        t->Tick.raise();
        if (has(t)) t->inTick_ = false;
    }
}

bool RealLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        pump();
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        Clock::time_point wake = std::min(deadline, now + std::chrono::milliseconds(5));
        for (const RealTimer* t : timers_) {
            if (t->enabled_ && t->interval_ > 0) wake = std::min(wake, t->due_);
        }
        if (wake > now) std::this_thread::sleep_until(wake);
    }
}

RealTimer::RealTimer(RealLoop& loop) : loop_(&loop) { loop.timers_.push_back(this); }

RealTimer::~RealTimer() {
    if (loop_) std::erase(loop_->timers_, this);
}

void RealTimer::restart() { due_ = RealLoop::Clock::now() + std::chrono::milliseconds(interval_); }

void RealTimer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) restart();
}

void RealTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    if (enabled_) restart();
}

}  // namespace tdtest
