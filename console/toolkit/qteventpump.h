// The event pump of the Qt user-interface thread.
#pragma once

#include "platform/eventpump.h"

namespace td {

class QtEventPump : public EventPump {
public:
    // Runs every pending event (posted events, timers, input) once.
    void pump() override;
};

}  // namespace td
