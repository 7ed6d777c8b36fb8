// MIDI output through RtMidi, the recording backend and the message checks.
#include "devices/midi.h"

#include <unistd.h>

#include <rtmidi/RtMidi.h>

namespace brivel {

namespace {

constexpr const char* ClientName = "Brivel";
constexpr const char* SequencerDevice = "/dev/snd/seq";

class RtMidiBackend final : public MidiBackend {
public:
    std::vector<std::string> outputs() override {
        std::vector<std::string> names;
        if (!connect()) return names;
        unsigned count = out_->getPortCount();
        for (unsigned i = 0; i < count && failure_.empty(); ++i)
            names.push_back(out_->getPortName(i));
        failure_.clear();
        return names;
    }

    bool open(int index, std::string& name, std::string& error) override {
        if (!connect()) {
            error = failure_.empty() ? "Nessun sequencer MIDI su questo sistema" : failure_;
            failure_.clear();
            return false;
        }
        unsigned count = out_->getPortCount();
        if (index < 0 && count > 0) index = 0;
        if (index < 0) {
            out_->openVirtualPort(ClientName);
            name = ClientName;
        } else {
            name = out_->getPortName(unsigned(index));
            if (failure_.empty()) out_->openPort(unsigned(index), ClientName);
        }
        return settle(error);
    }

    bool send(const MidiMessage& message, std::string& error) override {
        if (!out_) return false;
        out_->sendMessage(message.data(), message.size());
        return settle(error);
    }

    void close() override {
        if (out_) out_->closePort();
        failure_.clear();
    }

private:
    // The sequencer client, made once; false where there is no sequencer.
    bool connect() {
        if (out_) return true;
        // Without the sequencer device the library would only complain on
        // standard error before failing.
        if (::access(SequencerDevice, R_OK | W_OK) != 0) return false;
        try {
            out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, ClientName);
        } catch (const RtMidiError& e) {
            failure_ = e.getMessage();
            return false;
        }
        out_->setErrorCallback(
            [](RtMidiError::Type type, const std::string& text, void* self) {
                if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
                static_cast<RtMidiBackend*>(self)->failure_ = text;
            },
            this);
        return true;
    }
    bool settle(std::string& error) {
        if (failure_.empty()) return true;
        error = failure_;
        failure_.clear();
        return false;
    }

    std::unique_ptr<RtMidiOut> out_;
    std::string failure_;
};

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

} // namespace

std::unique_ptr<MidiBackend> makeSystemMidiBackend() { return std::make_unique<RtMidiBackend>(); }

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
