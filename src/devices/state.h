// The state of the devices layer: the event queue, the mouse and keyboard, the Logo-made
// windows, the serial port, the loaded library, the network, the sound devices.
#pragma once

#include <deque>
#include <memory>

#include "devices/dll.h"
#include "devices/events.h"
#include "devices/network.h"
#include "devices/serial.h"
#include "devices/sound.h"
#include "devices/userwindows.h"

namespace brivel {

struct DeviceState {
    // Records waiting to run, first in first out.
    std::deque<EventRecord> queue;
    // The serial port, and the shared library loaded for calls.
    SerialState serial;
    DllState library;
    // The network's two sides.
    NetworkState network;
    // The mouse and keyboard switches, and the Logo-made windows.
    MouseKeyState input;
    UserWindowState windows;
    // Tones, MIDI, media commands, wave sounds and timers; made on first use.
    std::unique_ptr<SoundState> sound;
};

} // namespace brivel
