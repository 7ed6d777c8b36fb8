// Wave files, tones and the PCM player.
#include "devices/wave.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/eventloop.h"
#include "core/frontend.h"
#include "core/modules.h"
#include "devices/soundsystem.h"

namespace brivel {

namespace {

// The largest wave file read, so that a wrong name cannot exhaust memory.
constexpr size_t MaxWaveBytes = size_t(128) << 20;

// Assembles the value from unsigned bytes, lowest first, so neither the machine's byte order nor
// the alignment of p matters and a byte above 0x7F is not sign-extended. The bytes 44 AC 00 00
// give 0xAC44, which is 44100.
uint32_t le32(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}
uint16_t le16(const char* p) {
    auto u = reinterpret_cast<const unsigned char*>(p);
    return uint16_t(u[0] | u[1] << 8);
}

} // namespace

// Comes from the steady clock, which setting the system time does not move. Only the difference
// between two readings has a meaning.
int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A Pcm without a format has frames of 0 bytes; the test keeps that from being a division by zero.
int64_t Pcm::frames() const {
    int frame = bytesPerFrame();
    return frame > 0 ? int64_t(data.size() / size_t(frame)) : 0;
}

// Multiplies before dividing, in 64 bits, so the fraction is lost only at the end: 11025 frames at
// 22050 Hz give 500 ms.
int64_t Pcm::lengthMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }

// Counts in frames first and turns them into bytes last, so the offset never falls inside a sample
// or between two channels. In 16-bit stereo at 44100 Hz, 10 ms is frame 441 and byte 1764.
size_t Pcm::offsetOf(int64_t ms) const {
    if (ms <= 0 || sampleRate <= 0) return 0;
    int64_t frame = ms * sampleRate / 1000;
    frame = std::min(frame, frames());
    return size_t(frame) * size_t(bytesPerFrame());
}

// Walks the chunks after the 12-byte header until the data chunk, skipping those it does not know.
// On false, `out` may already hold part of a format, so it must not be used.
bool parseWave(const char* bytes, size_t size, Pcm& out) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t pos = 12;
    while (pos + 8 <= size) {
        const char* chunk = bytes + pos;
        size_t length = le32(chunk + 4);
        size_t body = pos + 8;
        // The declared length is cut to the bytes present, so a data chunk that claims more than
        // the file holds is still played as far as it goes. The loop condition keeps size - body
        // from wrapping.
        size_t available = std::min(length, size - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (available < 16) return false;
            int tag = le16(chunk + 8);
            out.channels = le16(chunk + 10);
            out.sampleRate = int(le32(chunk + 12));
            out.bitsPerSample = le16(chunk + 22);
            if (tag == 0xFFFE && available >= 40) tag = le16(chunk + 32); // extensible: sub-format
            if (tag != 1 && tag != 3) return false;
            out.floatSamples = tag == 3;
            if (out.channels < 1 || out.channels > 8) return false;
            if (out.sampleRate < 1000 || out.sampleRate > 384000) return false;
            // Whole-byte sample sizes and at least one channel make bytesPerFrame() at least 1,
            // which the remainder taken for the data chunk relies on.
            if (out.floatSamples ? out.bitsPerSample != 32
                                 : out.bitsPerSample != 8 && out.bitsPerSample != 16 &&
                                       out.bitsPerSample != 24 && out.bitsPerSample != 32)
                return false;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame size comes from the format, so the format chunk has to stand before the
            // data.
            if (!haveFormat) return false;
            // Drops a partial frame at the end: with 4-byte frames, 10 available bytes become 8.
            size_t whole = available - available % size_t(out.bytesPerFrame());
            out.data.assign(chunk + 8, chunk + 8 + whole);
            return true;
        }
        // A chunk that is to be skipped must be complete; this also keeps the next position inside
        // the buffer, give or take the pad byte.
        if (length > size - body) return false;
        // Chunks start at even offsets, so a chunk of odd length is followed by one pad byte.
        pos = body + length + (length & 1);
    }
    return false;
}

WaveResult loadWave(const std::string& path, Pcm& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return WaveResult::NotFound;
    file.seekg(0, std::ios::end);
    std::streamoff size = file.tellg();
    if (size < 0) return WaveResult::NotFound; // a directory, say
    if (size_t(size) > MaxWaveBytes) return WaveResult::NotWave;
    // The file's bytes and the samples taken from them are held together
    // for a moment.
    if (!memoryFits(2 * int64_t(size))) return WaveResult::NoRoom;
    file.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(size));
    if (!file.read(bytes.data(), size)) return WaveResult::NotWave;
    if (!parseWave(bytes.data(), bytes.size(), out)) return WaveResult::NotWave;
    // The old charge goes first, so loading into a Pcm that was used before counts only the new
    // samples. The capacity is charged, as that is what the vector really holds.
    out.charge.release();
    out.charge.force(int64_t(out.data.capacity()));
    return WaveResult::Ok;
}

// Builds a square wave at a quarter of full volume. 250 ms come to 5512 frames, or 11024 bytes; a
// tone that is not audible has the same length, filled with zeros.
Pcm makeTone(int frequency, int durationMs) {
    Pcm tone;
    tone.sampleRate = 22050;
    tone.channels = 1;
    tone.bitsPerSample = 16;
    int64_t frames = int64_t(durationMs) * tone.sampleRate / 1000;
    tone.data.resize(size_t(frames) * 2);
    // Above half the sample rate a tone cannot be played; it is silence.
    bool audible = frequency > 0 && frequency * 2 < tone.sampleRate;
    const int ramp = tone.sampleRate / 200; // 5 ms
    for (int64_t i = 0; i < frames; ++i) {
        double value = 0;
        if (audible) {
            // The phase is the fraction of the current cycle, high in its first half and low in
            // its second. At 441 Hz a cycle takes 50 frames, 25 of each.
            double phase = std::fmod(double(i) * frequency / tone.sampleRate, 1.0);
            value = phase < 0.5 ? 0.25 : -0.25;
            // The distance to the nearer end scales the volume over the first and last 110 frames:
            // frame 0 is silent and frame 55 has half the volume.
            int64_t edge = std::min(i, frames - 1 - i);
            if (edge < ramp) value *= double(edge) / ramp;
        }
        auto sample = int16_t(std::lround(value * 32767));
        tone.data[size_t(i) * 2] = char(sample & 0xFF);
        tone.data[size_t(i) * 2 + 1] = char((sample >> 8) & 0xFF);
    }
    return tone;
}

SoundSystem* soundSystem() { return static_cast<SoundSystem*>(moduleEntry("sound")); }

bool haveAudioOutput() {
    needEventLoop();
    SoundSystem* sound = soundSystem();
    return sound && sound->haveAudioOutput();
}

// Constructor and destructor are defined here because the header only declares LoopTimer and
// PcmOutput, and a unique_ptr needs the full type to delete its object.
PcmPlayer::PcmPlayer() = default;

PcmPlayer::~PcmPlayer() { releaseSink(); }

// Stopping first ends the output and timers that work on the old sound before it is let go.
void PcmPlayer::setSound(std::shared_ptr<const Pcm> sound) {
    stop();
    sound_ = std::move(sound);
    position_ = 0;
}

// Both times are clamped, the end never before the start: on a sound of 2000 ms, play(500, 9000)
// runs from 500 to 2000. An empty stretch is not looped, as it would restart without end.
void PcmPlayer::play(int64_t fromMs, int64_t toMs, bool loop) {
    stop();
    if (!sound_) return;
    int64_t length = lengthMs();
    from_ = std::clamp<int64_t>(fromMs, 0, length);
    end_ = std::clamp<int64_t>(toMs, from_, length);
    loop_ = loop && end_ > from_;
    position_ = from_;
    startStretch();
}

// Common to play(), resume() and each round of a loop: runs from position_ to end_. position_ then
// stays fixed, and the current time is worked out from clockStart_.
void PcmPlayer::startStretch() {
    state_ = State::Playing;
    clockStart_ = monotonicMs();
    needEventLoop();
    EventLoop* loop = eventLoop();
    if (!endTimer_ && loop) endTimer_ = loop->newTimer([this] { finishStretch(); }, true, true);
    if (endTimer_) endTimer_->start(int(std::min<int64_t>(end_ - position_, INT32_MAX)));
    // Without an output, or when opening one fails below, the clock and the end timer alone carry
    // the stretch.
    if (!haveAudioOutput()) return;
    // Push mode: the player writes the samples itself, from its feed timer
    // and from every look at its state, so a sound goes on playing while the
    // program waits without serving the event loop. A buffer of a second.
    output_ = soundSystem()->openPcm(*sound_, sound_->bytesPerFrame() * sound_->sampleRate);
    if (!output_) return;
    feedAt_ = sound_->offsetOf(position_);
    feedEnd_ = sound_->offsetOf(end_);
    if (!feedTimer_ && loop) feedTimer_ = loop->newTimer([this] { feed(); });
    if (feedTimer_) feedTimer_->start(20);
    // The first samples go out at once, not after the timer's first 20 ms.
    feed();
}

// Writes no more than the output has room for and advances by what it accepted, so the rest waits
// for the next call.
void PcmPlayer::feed() {
    if (!output_) return;
    int64_t n = std::min(output_->room(), int64_t(feedEnd_ - feedAt_));
    if (n <= 0) return;
    int64_t written = output_->write(sound_->data.data() + feedAt_, n);
    if (written > 0) feedAt_ += size_t(written);
}

// Reached from the end timer or from update(). A loop goes back to from_, not to where it was
// resumed: a loop of 1000 to 3000 resumed at 2000 starts its next round at 1000.
void PcmPlayer::finishStretch() {
    releaseSink();
    if (loop_ && state_ == State::Playing) {
        position_ = from_;
        startStretch();
        return;
    }
    position_ = end_;
    state_ = State::Stopped;
    // Called last, with the state already Stopped, so the handler can start another play.
    if (onEnd) onEnd();
}

void PcmPlayer::releaseSink() {
    if (feedTimer_) feedTimer_->stop();
    output_.reset();
}

void PcmPlayer::stop() {
    // The position must be read while the state is still Playing; afterwards positionMs() returns
    // the stored value.
    if (state_ == State::Playing) position_ = positionMs();
    if (endTimer_) endTimer_->stop();
    releaseSink();
    state_ = State::Stopped;
}

void PcmPlayer::pause() {
    if (state_ != State::Playing) return;
    position_ = positionMs();
    if (endTimer_) endTimer_->stop();
    releaseSink();
    state_ = State::Paused;
}

void PcmPlayer::resume() {
    if (state_ != State::Paused) return;
    startStretch();
}

// Ends a play and also a pause, so a resume() after it does nothing.
void PcmPlayer::seek(int64_t ms) {
    if (state_ == State::Playing) stop();
    state_ = State::Stopped;
    position_ = std::clamp<int64_t>(ms, 0, lengthMs());
}

void PcmPlayer::update() {
    feed();
    // Due once the time since clockStart_ covers the stretch: from 500 to 2000, after 1500 ms.
    if (state_ != State::Playing || monotonicMs() - clockStart_ < end_ - position_) return;
    // Keeps the timer from reporting the same end a second time.
    if (endTimer_) endTimer_->stop();
    finishStretch();
}

// Capped at end_, because the end may be noticed later than it falls due.
int64_t PcmPlayer::positionMs() const {
    if (state_ != State::Playing) return position_;
    return std::min(end_, position_ + (monotonicMs() - clockStart_));
}

} // namespace brivel
