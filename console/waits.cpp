#include "console/waits.h"

namespace Module1 {

void WaitTicks(td::TickCounter& ticks, td::EventPump& pump, std::int32_t ms, bool& flag) {
    (void)flag;
    if (ms <= 0) return;
    const std::uint32_t start = ticks.GetTickCount();
    const auto wait = static_cast<std::uint32_t>(ms);
    do {
        pump.pump();
    } while (static_cast<std::uint32_t>(ticks.GetTickCount() - start) < wait);
}

}  // namespace Module1
