#include "tests/support/virtual_clock.h"

#include <stdexcept>
#include <utility>

namespace tdtest {

VirtualClock::~VirtualClock() {
    for (auto& [key, e] : queue_) {
        if (e.timer) e.timer->key_ = 0;
    }
}

std::uint64_t VirtualClock::arm(ManualTimer* t, std::uint64_t due) {
    const std::uint64_t key = ++seq_;
    queue_.emplace(key, Entry{due, key, t, {}});
    return key;
}

void VirtualClock::disarm(std::uint64_t key) { queue_.erase(key); }

void VirtualClock::after(std::uint64_t delay, std::function<void()> f) {
    const std::uint64_t key = ++seq_;
    queue_.emplace(key, Entry{now_ + delay, key, nullptr, std::move(f)});
}

// Fires the earliest entry due at or before limit. Returns false when none is.
bool VirtualClock::fireNext(std::uint64_t limit) {
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->second.due > limit) continue;
        if (best == queue_.end() || it->second.due < best->second.due) best = it;
    }
    if (best == queue_.end()) return false;

    Entry e = std::move(best->second);
    queue_.erase(best);
    if (e.due > now_) now_ = e.due;
    if (e.timer) {
        ManualTimer* t = e.timer;
        t->key_ = 0;
        // Periodic: the next tick is one interval after this one, unless the
        // handler switches the timer off or re-arms it.
        t->due_ = e.due + static_cast<std::uint64_t>(t->interval_);
        t->key_ = arm(t, t->due_);
        ++t->ticks_;
        t->Tick.raise();  // t may be destroyed in here; it is not touched after
    } else {
        e.action();
    }
    return true;
}

void VirtualClock::advanceTo(std::uint64_t t) {
    if (t < now_) throw std::logic_error("VirtualClock cannot go back");
    while (fireNext(t)) {
    }
    // A handler may have advanced the clock past t itself.
    if (now_ < t) now_ = t;
}

void VirtualClock::pump() {
    ++pumps_;
    if (pumpStep_ > 0) {
        advance(pumpStep_);
        return;
    }
    // Only what is due now; entries that these handlers arm for now+0 cannot
    // exist (intervals are at least 1 ms), so this ends.
    while (fireNext(now_)) {
    }
}

ManualTimer::~ManualTimer() { cancel(); }

void ManualTimer::cancel() {
    if (key_ != 0) clock_.disarm(key_);
    key_ = 0;
}

void ManualTimer::rearm() {
    cancel();
    if (enabled_ && interval_ > 0) {
        due_ = clock_.now() + static_cast<std::uint64_t>(interval_);
        key_ = clock_.arm(this, due_);
    }
}

void ManualTimer::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    rearm();
}

void ManualTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    rearm();
}

std::int64_t ManualTimer::nextDue() const {
    return key_ != 0 ? static_cast<std::int64_t>(due_) : -1;
}

}  // namespace tdtest
