// The state of the devices layer: the event queue and the sound devices.
#pragma once

#include <deque>
#include <memory>

#include "devices/events.h"
#include "devices/sound.h"

namespace brivel {

struct DeviceState {
    // Records waiting to run, first in first out.
    std::deque<EventRecord> queue;
    // Tones, MIDI, media commands, wave sounds and timers; made on first use.
    std::unique_ptr<SoundState> sound;
};

} // namespace brivel
