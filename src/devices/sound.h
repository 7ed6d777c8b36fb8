// Sound, MIDI, media commands and timers: the state of these devices.
//
// Everything the sound primitives keep lives in one SoundState, made on first
// use and kept with the interpreter's devices: the MIDI output, the media command
// layer with the one notification text of all its commands, the interval
// timers, and the players of tones and wave sounds. Without an audio output
// tones and wave sounds take their time and make no sound; without a MIDI
// sequencer there are no MIDI outputs and opening one fails with a message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "devices/mci.h"
#include "devices/midi.h"
#include "devices/timers.h"
#include "devices/wave.h"

namespace brivel {

struct SoundState {
    MidiState midi;
    MciLayer mci;
    // The printed form of the list run when a media command given with
    // notify completes; kept until another replaces it.
    std::string mciNotifyText;
    TimerSet timers;
    PcmPlayer tone;
    PcmPlayer wave;
};

// The interpreter's instance, made on first use.
SoundState& soundState();
// Stops every timer (the Alt button does).
void stopAllTimers();

// The longest a single tone of suona lasts, in milliseconds: a wrong value
// cannot hold the program for long (and a halt ends the tone anyway).
constexpr int MaxToneMs = 10000;
// Frequencies below this are raised to it.
constexpr int MinToneHz = 37;

// A tone's frequency and duration as played: a frequency below the lowest is
// raised to it, a negative duration is none and a long one is cut.
inline int toneFrequency(int64_t hz) { return int(std::clamp<int64_t>(hz, MinToneHz, INT32_MAX)); }
inline int toneDuration(int64_t ms) { return int(std::clamp<int64_t>(ms, 0, MaxToneMs)); }

// Waits while going() holds, serving pending notifications when events are
// on, as aspetta does; false when a halt request ended the wait early.
bool serveWhile(const std::function<bool()>& going);
// The same for a number of milliseconds.
bool waitServing(int64_t ms);

} // namespace brivel
