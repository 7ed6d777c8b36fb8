// The system's sound: PCM output, the media player for files other than
// waves, and MIDI ports. It lives in the module "sound"
// (src/modules/sound.cpp), loaded at the first sound, since its libraries are
// large; without it the program is silent and says so where a device is
// asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices/midi.h"
#include "devices/wave.h"

namespace brivel {

// A stream of PCM samples to the default output, written in push mode.
class PcmOutput {
public:
    virtual ~PcmOutput() = default;
    // The bytes the output takes now, and a write of at most that many.
    virtual int64_t room() = 0;
    virtual int64_t write(const char* data, int64_t size) = 0;
};

// The system's player of one media file.
class MediaPlayback {
public:
    enum class State { Stopped, Playing, Paused };
    virtual ~MediaPlayback() = default;
    // Loaded (or buffering, buffered, at its end): it can play.
    virtual bool ready() = 0;
    virtual int64_t duration() = 0;
    virtual int64_t position() = 0;
    virtual State state() = 0;
    virtual void setPosition(int64_t ms) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Called as the position moves, at the media's end, on a failure.
    std::function<void(int64_t)> onPosition;
    std::function<void()> onEnd;
    std::function<void()> onError;
};

class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    virtual bool haveAudioOutput() = 0;
    // An output for samples of the sound's format, with a buffer of that
    // many bytes; null for a format the output cannot take.
    virtual std::unique_ptr<PcmOutput> openPcm(const Pcm& format, int bufferBytes) = 0;
    // A player of the file (an absolute path), loading as the event loop turns.
    virtual std::unique_ptr<MediaPlayback> openMedia(const std::string& path) = 0;
    virtual std::unique_ptr<MidiBackend> openMidi() = 0;
};

// The sound system, loaded at the first call; null when the module cannot
// be loaded.
SoundSystem* soundSystem();

} // namespace brivel
