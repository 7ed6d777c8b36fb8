// Wave files and the one player that tones, wave sounds and media commands share.
//
// A Pcm is uncompressed sample data with its format, read from a RIFF WAVE
// file (8, 16, 24 or 32-bit integer samples, 32-bit float samples) or made by
// the tone generator. A PcmPlayer plays one Pcm, or a stretch of it, on the
// default audio output. Where the machine has no audio output the player keeps
// time silently: it is "playing" for as long as the sound lasts, its position
// moves on with the clock and it reports the end as a device would, so programs
// behave the same with and without a sound card and nothing is heard.
//
// Everything runs on the interpreter's thread; the player's end is noticed by a
// Qt timer or by the audio sink's state change, so it needs a running event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/node.h"

namespace brivel {

class PcmOutput;
class LoopTimer;

struct Pcm {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // 8, 16, 24 or 32
    bool floatSamples = false;
    std::vector<char> data; // whole frames only
    // The data of a sound read from a file, counted against the memory cap.
    MemoryCharge charge;

    int bytesPerFrame() const { return channels * (bitsPerSample / 8); }
    int64_t frames() const;
    // The length in milliseconds (truncated).
    int64_t lengthMs() const;
    // The byte offset of a time, rounded down to a whole frame and clamped to the data.
    size_t offsetOf(int64_t ms) const;
};

// NoRoom: the file's samples do not fit under the memory cap.
enum class WaveResult { Ok, NotFound, NotWave, NoRoom };

// Parses the bytes of a RIFF WAVE file.
bool parseWave(const char* bytes, size_t size, Pcm& out);
// Reads a wave file (a UTF-8 path).
WaveResult loadWave(const std::string& path, Pcm& out);

// A square-ish tone of a frequency and a duration, 16-bit mono, with short
// ramps at both ends so that tones in a row do not click.
Pcm makeTone(int frequency, int durationMs);

// True when the machine has an audio output to play on. The question is asked
// again each time, so an output plugged in later is found.
bool haveAudioOutput();

class PcmPlayer {
public:
    PcmPlayer();
    ~PcmPlayer();
    PcmPlayer(const PcmPlayer&) = delete;
    PcmPlayer& operator=(const PcmPlayer&) = delete;

    void setSound(std::shared_ptr<const Pcm> sound);
    const Pcm* sound() const { return sound_.get(); }
    // Plays from one time to another (milliseconds, clamped to the sound);
    // with loop the stretch starts again at its end until stopped.
    void play(int64_t fromMs, int64_t toMs, bool loop = false);
    // Stops where it is; the position stays. No end is reported.
    void stop();
    void pause();
    void resume();
    // Moves the position (only when not playing).
    void seek(int64_t ms);
    bool playing() const { return state_ == State::Playing; }
    bool paused() const { return state_ == State::Paused; }
    int64_t positionMs() const;
    // Notices an end that is due, where no event loop has reported it yet,
    // and hands the output more samples.
    void update();
    // update(), then whether it still plays.
    bool stillPlaying() {
        update();
        return playing();
    }
    int64_t lengthMs() const { return sound_ ? sound_->lengthMs() : 0; }
    // Called once when a play reaches its end by itself.
    std::function<void()> onEnd;

private:
    enum class State { Stopped, Playing, Paused };
    void startStretch();
    void finishStretch();
    void releaseSink();
    void feed();

    std::shared_ptr<const Pcm> sound_;
    State state_ = State::Stopped;
    int64_t position_ = 0; // while stopped or paused; the stretch start while playing
    int64_t end_ = 0;      // end of the stretch being played
    int64_t from_ = 0;     // start of the stretch, for looping
    bool loop_ = false;
    int64_t clockStart_ = 0; // monotonic ms when the stretch (or its resumption) began
    std::unique_ptr<LoopTimer> endTimer_;
    std::unique_ptr<LoopTimer> feedTimer_;
    std::unique_ptr<PcmOutput> output_; // while playing
    size_t feedAt_ = 0, feedEnd_ = 0;   // byte offsets still to be written
};

// Monotonic milliseconds.
int64_t monotonicMs();

} // namespace brivel
