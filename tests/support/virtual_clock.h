// A virtual clock for timing tests: a tick counter, manual timers and an
// event pump that only move when the test advances the clock.
//
//   VirtualClock clock;                 // or VirtualClock clock(0xFFFFFFFFu - 120)
//   ManualTimer poll(clock);
//   ... poll.setInterval(50); poll.setEnabled(true);
//   clock.advance(175);                 // fires the ticks at 50, 100 and 150
//
// Due ticks and scheduled actions fire in time order; at equal times in the
// order they were armed. pump() fires what is due at the present time.
// Handlers may advance the clock themselves (a wait loop that pumps); time
// never goes back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "platform/eventpump.h"
#include "platform/ticks.h"
#include "platform/timer.h"

namespace tdtest {

class ManualTimer;

class VirtualClock final : public td::TickCounter, public td::EventPump {
public:
    explicit VirtualClock(std::uint32_t firstTick = 0) : firstTick_(firstTick) {}
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    ~VirtualClock() override;

    // Milliseconds since the clock was made.
    std::uint64_t now() const { return now_; }
    // The 32-bit tick count: firstTick + now, wrapping.
    std::uint32_t GetTickCount() override {
        return static_cast<std::uint32_t>(firstTick_ + now_);
    }

    // Moves time forward, firing every tick and action due on the way.
    void advance(std::uint64_t ms) { advanceTo(now_ + ms); }
    void advanceTo(std::uint64_t t);
    // Fires, at the present time, the ticks and actions that are due. With a
    // pump step set, each pump first moves the clock on by that many ms, so a
    // loop that pumps until GetTickCount() has moved on comes to an end.
    void pump() override;
    int pumpCount() const { return pumps_; }
    void setPumpStep(std::uint64_t ms) { pumpStep_ = ms; }

    // Runs f when the clock reaches now() + delay.
    void after(std::uint64_t delay, std::function<void()> f);

private:
    friend class ManualTimer;
    struct Entry {
        std::uint64_t due;
        std::uint64_t seq;
        ManualTimer* timer;           // null for an action
        std::function<void()> action;
    };
    std::uint64_t arm(ManualTimer* t, std::uint64_t due);
    void disarm(std::uint64_t key);
    bool fireNext(std::uint64_t limit);

    std::uint64_t firstTick_;
    std::uint64_t now_ = 0;
    std::uint64_t seq_ = 0;
    int pumps_ = 0;
    std::uint64_t pumpStep_ = 0;
    std::map<std::uint64_t, Entry> queue_;  // key = seq
};

class ManualTimer final : public td::Timer {
public:
    explicit ManualTimer(VirtualClock& clock) : clock_(clock) {}
    ~ManualTimer() override;

    void setEnabled(bool on) override;
    bool enabled() const override { return enabled_; }
    void setInterval(int ms) override;
    int interval() const override { return interval_; }

    // Ticks raised so far.
    int tickCount() const { return ticks_; }
    // Time of the next tick (clock.now() scale), or -1 when none is due.
    std::int64_t nextDue() const;

private:
    friend class VirtualClock;
    void rearm();
    void cancel();

    VirtualClock& clock_;
    bool enabled_ = false;
    int interval_ = 0;
    int ticks_ = 0;
    std::uint64_t key_ = 0;  // 0 = not armed
    std::uint64_t due_ = 0;
};

}  // namespace tdtest
