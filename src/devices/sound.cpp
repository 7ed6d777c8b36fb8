// The sound primitives: tones, MIDI output, media commands, timers and wave sounds.
//
// A device that fails shows a message box with the failure and its device's
// caption, then halts the run, as every device of the system does.
#include "devices/sound.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/charset.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "devices/events.h"
#include "devices/state.h"

namespace brivel {

namespace {

// Captions and texts of the message boxes.
constexpr const char* SoundCaption = "Sound Errore";
constexpr const char* MidiCaption = "Midi Errore";
constexpr const char* MciCaption = "MCI Errore";
constexpr const char* TimerCaption = "Errore";

// Instruction texts and command strings are cut to this many characters.
constexpr int TextLimit = 255;

// suonawave's flags: play without waiting, repeat until stopped, leave a
// sound that is playing alone. Other bits are accepted and have no effect.
constexpr int WaveAsync = 0x01;
constexpr int WaveLoop = 0x08;
constexpr int WaveNoStop = 0x10;

// Shows the failure and halts; returns Unbound for the handler to return.
Node* deviceFailure(const char* caption, const std::string& text) {
    if (vm.frontEnd) vm.frontEnd->messageBox(localText(caption), text, Buttons::Ok);
    raiseError(Halted);
    return Unbound;
}
Node* deviceFailure(const char* caption, const char* utf8Text) {
    return deviceFailure(caption, std::string(localText(utf8Text)));
}

// The printed form of a value (a list without its brackets), cut to 255
// characters; false when printing it threw.
bool printedInput(Node* value, std::string& out) {
    char buffer[TextLimit + 1];
    StringSink sink(buffer, TextLimit + 1);
    printFormatted(&sink, "%p", value);
    if (throwing()) return false;
    out.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

// The integer value of a list element, through the standard input check;
// false once a throw is pending.
bool integerElement(Node* element, int64_t& out) {
    Node* slot = ref(element);
    Node* value = integerInput(Args(&slot, 1), 0);
    bool ok = !throwing();
    if (ok) out = value->intValue;
    deref(slot);
    return ok;
}

// The elements of a list as integers; false once a throw is pending. A
// circular list is taken once round.
bool integerElements(Node* list, std::vector<int64_t>& out) {
    int64_t count = listLength(list);
    Node* cell = list;
    for (int64_t i = 0; i < count && isListCell(cell); ++i, cell = cdr(cell)) {
        int64_t v;
        if (!integerElement(car(cell), v)) return false;
        out.push_back(v);
    }
    return true;
}

bool isNonEmptyList(Node* n) { return isListCell(n); }

// suona [frequency duration ...]: the tones one after another.
Node* prim_suona(Args in) {
    Node* list = in[0];
    if (!isNonEmptyList(list)) return deviceFailure(SoundCaption, "Argomento errato");
    if (listLength(list) % 2 != 0) return deviceFailure(SoundCaption, "Non appaiate");
    std::vector<int64_t> values;
    if (!integerElements(list, values)) return Unbound;
    SoundState& s = soundState();
    bool audible = haveAudioOutput();
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        int frequency = toneFrequency(values[i]);
        int duration = toneDuration(values[i + 1]);
        bool finished;
        if (audible && duration > 0) {
            // Every look at the player hands the output more samples.
            s.tone.setSound(std::make_shared<Pcm>(makeTone(frequency, duration)));
            s.tone.play(0, duration);
            finished = serveWhile([&s] { return s.tone.stillPlaying(); });
            s.tone.stop();
        } else {
            finished = waitServing(duration);
        }
        if (!finished) break;
    }
    return Unbound;
}

// aprimidi [device]: opens a MIDI output and outputs its name as a list.
Node* prim_aprimidi(Args in) {
    int index = -1;
    if (in.size() > 0) index = TRY(integerInput(in, 0))->intValue;
    MidiState& midi = soundState().midi;
    if (midi.open) return deviceFailure(MidiCaption, "Già aperto");
    MidiBackend& backend = midi.use();
    if (index < -1 || (index >= 0 && size_t(index) >= backend.outputs().size()))
        return deviceFailure(MidiCaption, "Dispositivo MIDI non valido");
    std::string name, error;
    if (!backend.open(index, name, error)) return deviceFailure(MidiCaption, toLocal(error));
    midi.open = true;
    return parseText(toLocal(name), false);
}

// chiudimidi: closes the MIDI output.
Node* prim_chiudimidi(Args) {
    MidiState& midi = soundState().midi;
    if (!midi.open) return deviceFailure(MidiCaption, "Già chiuso");
    midi.open = false;
    midi.use().close();
    return Unbound;
}

// messaggiomidi [bytes]: one system-exclusive message, or short messages
// three values at a time. The whole list is checked before anything is sent.
Node* prim_messaggiomidi(Args in) {
    MidiState& midi = soundState().midi;
    if (!midi.open) return deviceFailure(MidiCaption, "Non aperto");
    Node* list = in[0];
    if (!isNonEmptyList(list)) return deviceFailure(MidiCaption, "Argomento errato");
    std::vector<int64_t> values;
    if (!integerElements(list, values)) return Unbound;
    std::vector<MidiMessage> messages;
    if (midiMessages(values, messages) != MidiCheck::Ok)
        return deviceFailure(MidiCaption, "Argomento errato");
    std::string error;
    for (const MidiMessage& m : messages)
        if (!midi.use().send(m, error)) return deviceFailure(MidiCaption, toLocal(error));
    return Unbound;
}

// The queue gets the notification text when a media command completes.
void queueMediaNotice() {
    EventRecord record;
    record.kind = EventKind::Quiet;
    record.text = soundState().mciNotifyText;
    enqueueEvent(std::move(record));
    requestQueueRun();
}

// mci command [notification list]: sends a media command; its answer as a list.
Node* prim_mci(Args in) {
    std::string command, notice;
    if (!printedInput(in[0], command)) return Unbound;
    if (in.size() > 1 && !printedInput(in[1], notice)) return Unbound;
    SoundState& s = soundState();
    if (in.size() > 1) s.mciNotifyText = notice;
    std::string answer;
    int error = s.mci.send(toUtf8(command), answer);
    if (error != MciOk) return deviceFailure(MciCaption, mciErrorText(error));
    answer = toLocal(answer);
    if (answer.size() > size_t(TextLimit)) answer.resize(TextLimit);
    if (answer.empty()) return Unbound;
    return parseText(answer, false);
}

// astempo number delay list: starts (or restarts) a repeating timer.
Node* prim_astempo(Args in) {
    int number = TRY(integerInput(in, 0))->intValue;
    int32_t delay = TRY(integerInput(in, 1))->intValue;
    if (number < 1 || number > TimerSet::Count)
        return deviceFailure(TimerCaption, "Id timer errato");
    std::string text;
    if (!printedInput(in[2], text)) return Unbound;
    if (soundState().timers.start(number, TimerSet::delayOf(delay), std::move(text)) !=
        TimerSet::Start::Ok)
        return deviceFailure(TimerCaption, "Troppi timer");
    return Unbound;
}

// cancetempo number: stops a timer; its text stays.
Node* prim_cancetempo(Args in) {
    int number = TRY(integerInput(in, 0))->intValue;
    if (!soundState().timers.stop(number)) return deviceFailure(TimerCaption, "Timer non trovato");
    return Unbound;
}

// suonawave name flags: plays a wave file; an empty name stops the sound.
// Nothing is output and no failure is reported: a file that cannot be played
// is simply not heard.
Node* prim_suonawave(Args in) {
    std::string name;
    if (!printedInput(in[0], name)) return Unbound;
    int flags = TRY(naturalInput(in, 1))->intValue;
    PcmPlayer& player = soundState().wave;
    player.update();
    if (name.empty()) {
        player.stop();
        return Unbound;
    }
    if ((flags & WaveNoStop) && player.playing()) return Unbound;
    auto sound = std::make_shared<Pcm>();
    WaveResult loaded = loadWave(toUtf8(name), *sound);
    if (loaded == WaveResult::NoRoom) raiseError(OutOfSpace);
    if (loaded != WaveResult::Ok) return Unbound;
    player.setSound(sound);
    bool async = flags & WaveAsync;
    player.play(0, sound->lengthMs(), async && (flags & WaveLoop));
    if (async) return Unbound;
    // Until the sound ends, or an event run meanwhile stops it, or a halt.
    serveWhile([&player] { return player.stillPlaying(); });
    player.stop();
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"suona", Inputs(1), Prefix, prim_suona},
    {"aprimidi", Inputs(0, 0, 1), Prefix, prim_aprimidi},
    {"chiudimidi", Inputs(0), Prefix, prim_chiudimidi},
    {"messaggiomidi", Inputs(1), Prefix, prim_messaggiomidi},
    {"mci", Inputs(1, 1, 2), Prefix, prim_mci},
    {"astempo", Inputs(3), Prefix, prim_astempo},
    {"cancetempo", Inputs(1), Prefix, prim_cancetempo},
    {"suonawave", Inputs(2), Prefix, prim_suonawave},
};

} // namespace

const PrimitiveTable soundPrimitives = BRIVEL_TABLE(rows);

SoundState& soundState() {
    std::unique_ptr<SoundState>& sound = vm.devices->sound;
    if (!sound) {
        sound = std::make_unique<SoundState>();
        sound->mci.notify = queueMediaNotice;
    }
    return *sound;
}

void stopAllTimers() {
    if (vm.devices && vm.devices->sound) vm.devices->sound->timers.stopAll();
}

bool serveWhile(const std::function<bool()>& going) {
    while (going()) {
        if (vm.session.HaltPending) return false;
        if (vm.session.EventsEnabled && vm.frontEnd) vm.frontEnd->pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool waitServing(int64_t ms) {
    int64_t end = monotonicMs() + ms;
    return serveWhile([end] { return monotonicMs() < end; });
}

} // namespace brivel
