/*
 * Serves steady-clock milliseconds through one shared counter, which clock changes cannot set
 * back.
 */
#include "platform/ticks.h"

#include <chrono>

namespace td {

std::uint32_t SystemTickCounter::GetTickCount() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits: 4294967297 ms gives 1.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

TickCounter& systemTicks() {
    static SystemTickCounter counter;
    return counter;
}

}  // namespace td
