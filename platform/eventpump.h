// Runs every pending event of the user-interface thread before it returns, so
// other handlers run inside the caller.
#pragma once

namespace td {

class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void pump() = 0;
};

}  // namespace td
