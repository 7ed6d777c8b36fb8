// The state of the devices layer: the event queue, the mouse and keyboard, the Logo-made windows.
#pragma once

#include <deque>

#include "devices/events.h"
#include "devices/userwindows.h"

namespace brivel {

struct DeviceState {
    // Records waiting to run, first in first out.
    std::deque<EventRecord> queue;
    MouseKeyState input;
    UserWindowState windows;
};

} // namespace brivel
