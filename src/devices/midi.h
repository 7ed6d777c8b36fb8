// MIDI output: the device list, opening by number, short and long messages.
//
// The interpreter sees MIDI output through a MidiBackend. The real one is
// RtMidi on the ALSA sequencer; a test installs a recording backend instead,
// which keeps every message it is given. Device numbers count the outputs
// from 0; -1 is the mapper, which is the first available output or, when the
// machine has none, a virtual output port named "Brivel" that a synthesizer
// can connect to.
//
// Messages arrive as a list of byte values and are checked whole before any
// is sent: a list that starts with 240 is one system-exclusive message, which
// must end with 247 and carry only data bytes (below 128) in between; any other
// list is taken three values at a time, each group a status byte (128 to 255,
// but not 240 or 247) and two data bytes, missing ones at the end being 0. Of
// each group only the bytes its status calls for are sent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brivel {

using MidiMessage = std::vector<uint8_t>;

class MidiBackend {
public:
    virtual ~MidiBackend() = default;
    // The names of the output devices, by number.
    virtual std::vector<std::string> outputs() = 0;
    // Opens output number index, or the mapper for -1; the device's name in
    // name, or false with a reason in error.
    virtual bool open(int index, std::string& name, std::string& error) = 0;
    virtual bool send(const MidiMessage& message, std::string& error) = 0;
    virtual void close() = 0;
};

// RtMidi on the ALSA sequencer. Where the machine has no sequencer it has no
// outputs and cannot open any.
std::unique_ptr<MidiBackend> makeSystemMidiBackend();

// Keeps what it is sent; its outputs are the given names.
class RecordingMidiBackend final : public MidiBackend {
public:
    explicit RecordingMidiBackend(std::vector<std::string> names) : names_(std::move(names)) {}
    std::vector<std::string> outputs() override { return names_; }
    bool open(int index, std::string& name, std::string& error) override;
    bool send(const MidiMessage& message, std::string& error) override;
    void close() override { opened = -2; }
    std::vector<MidiMessage> sent;
    int opened = -2; // the number last opened, -2 when closed
    bool failSends = false;

private:
    std::vector<std::string> names_;
};

enum class MidiCheck { Ok, Empty, BadValue };

// Splits a list of byte values into the messages to send, as described above.
MidiCheck midiMessages(const std::vector<int64_t>& values, std::vector<MidiMessage>& out);

// The open output and the backend behind it.
struct MidiState {
    std::unique_ptr<MidiBackend> backend; // made on first use
    bool open = false;
    MidiBackend& use();
};

} // namespace brivel
