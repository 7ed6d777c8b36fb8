// The state of the devices layer: the event queue, the serial port, the loaded library, the network.
#pragma once

#include <deque>

#include "devices/dll.h"
#include "devices/events.h"
#include "devices/network.h"
#include "devices/serial.h"

namespace brivel {

struct DeviceState {
    // Records waiting to run, first in first out.
    std::deque<EventRecord> queue;
    // The serial port, and the shared library loaded for calls.
    SerialState serial;
    DllState library;
    // The network's two sides.
    NetworkState network;
};

} // namespace brivel
