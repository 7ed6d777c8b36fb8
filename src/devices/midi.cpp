// MIDI output: the system's ports (the sound module), the recording backend
// and the message checks.
#include "devices/midi.h"

#include "devices/soundsystem.h"

namespace brivel {

namespace {

// The name of the program's own port where the system has none.
constexpr const char* ClientName = "Brivel";

// The bytes a short message of this status has, status included.
size_t shortLength(uint8_t status) {
    if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3; // program change, channel pressure
    switch (status) {
    case 0xF1:
    case 0xF3: return 2;
    case 0xF2: return 3;
    default: return 1;
    }
}

// The ports of a program without its sound module: none.
class NoMidiBackend final : public MidiBackend {
public:
    std::vector<std::string> outputs() override { return {}; }
    bool open(int, std::string&, std::string& error) override {
        error = "Nessun sequencer MIDI su questo sistema";
        return false;
    }
    bool send(const MidiMessage&, std::string&) override { return false; }
    void close() override {}
};

} // namespace

std::unique_ptr<MidiBackend> makeSystemMidiBackend() {
    SoundSystem* sound = soundSystem();
    if (sound) return sound->openMidi();
    return std::make_unique<NoMidiBackend>();
}

bool RecordingMidiBackend::open(int index, std::string& name, std::string& error) {
    if (index >= int(names_.size())) {
        error = "Nessun dispositivo con questo numero";
        return false;
    }
    name = index < 0 ? (names_.empty() ? ClientName : names_.front()) : names_[size_t(index)];
    opened = index;
    return true;
}

bool RecordingMidiBackend::send(const MidiMessage& message, std::string& error) {
    if (failSends) {
        error = "Invio non riuscito";
        return false;
    }
    sent.push_back(message);
    return true;
}

MidiCheck midiMessages(const std::vector<int64_t>& values, std::vector<MidiMessage>& out) {
    out.clear();
    if (values.empty()) return MidiCheck::Empty;
    for (int64_t v : values)
        if (v < 0 || v > 255) return MidiCheck::BadValue;
    if (values.front() == 0xF0) {
        if (values.size() < 2 || values.back() != 0xF7) return MidiCheck::BadValue;
        for (size_t i = 1; i + 1 < values.size(); ++i)
            if (values[i] >= 0x80) return MidiCheck::BadValue;
        out.emplace_back(values.begin(), values.end());
        return MidiCheck::Ok;
    }
    for (size_t i = 0; i < values.size(); i += 3) {
        uint8_t group[3] = {uint8_t(values[i]), 0, 0};
        for (size_t j = 1; j < 3 && i + j < values.size(); ++j)
            group[j] = uint8_t(values[i + j]);
        if (group[0] < 0x80 || group[0] == 0xF0 || group[0] == 0xF7) return MidiCheck::BadValue;
        if (group[1] >= 0x80 || group[2] >= 0x80) return MidiCheck::BadValue;
        out.emplace_back(group, group + shortLength(group[0]));
    }
    return MidiCheck::Ok;
}

MidiBackend& MidiState::use() {
    if (!backend) backend = makeSystemMidiBackend();
    return *backend;
}

} // namespace brivel
