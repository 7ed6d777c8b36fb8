// The state of the devices layer: the event queue.
#pragma once

#include <deque>

#include "devices/events.h"

namespace brivel {

struct DeviceState {
    // Records waiting to run, first in first out.
    std::deque<EventRecord> queue;
};

} // namespace brivel
