// The millisecond tick counter: 32 bits, wrapping. Take elapsed time by
// unsigned subtraction (now - then), which is right across a wrap.
#pragma once

#include <cstdint>

namespace td {

class TickCounter {
public:
    virtual ~TickCounter() = default;
    virtual std::uint32_t GetTickCount() = 0;
};

// Milliseconds from the system's monotonic clock, truncated to 32 bits.
class SystemTickCounter final : public TickCounter {
public:
    std::uint32_t GetTickCount() override;
};

// The process-wide system counter.
TickCounter& systemTicks();

}  // namespace td
