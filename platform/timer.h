// A periodic timer of the user-interface thread.
//
// While enabled it raises Tick once per interval. An interval of 0 never
// ticks. Disabling stops it at once; disabling and enabling again, or setting
// the interval while enabled, starts a fresh full interval. Several holders may
// bind Tick; each tick reaches all of them.
#pragma once

#include "platform/event.h"

namespace td {

class Timer {
public:
    virtual ~Timer() = default;

    virtual void setEnabled(bool on) = 0;
    virtual bool enabled() const = 0;
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

    Event<> Tick;
};

}  // namespace td
