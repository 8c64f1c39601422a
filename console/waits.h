// Waits that keep the user interface alive: they run the event pump until a
// number of milliseconds has passed on the tick counter.
#pragma once

#include <cstdint>

#include "platform/eventpump.h"
#include "platform/ticks.h"

namespace Module1 {

// Runs the event pump until `ms` milliseconds have passed; at least once for
// a positive wait, not at all for 0 or less. `flag` has no effect on the wait.
// Elapsed time is taken by unsigned subtraction, so a wrap of the counter
// does not matter.
void WaitTicks(td::TickCounter& ticks, td::EventPump& pump, std::int32_t ms, bool& flag);

}  // namespace Module1
