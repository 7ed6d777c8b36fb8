// MIDI messages through the recording backend and a real sequencer port, the
// message checks, wave parsing, media command words, tone and timer limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QGuiApplication>
#include <rtmidi/RtMidi.h>

#include "core/charset.h"
#include "devices/mci.h"
#include "devices/midi.h"
#include "devices/sound.h"
#include "devices/timers.h"
#include "devices/wave.h"
#include "interp_fixture.h"

namespace brivel {
namespace {

using test::interpreter;
using test::run;

// Installs a recording backend with these outputs; the MIDI output is closed.
RecordingMidiBackend& recorder(std::vector<std::string> names) {
    interpreter();
    MidiState& midi = soundState().midi;
    auto backend = std::make_unique<RecordingMidiBackend>(std::move(names));
    // The reference is taken before the pointer is moved away. The backend object itself stays
    // where it is, so r remains valid until another backend is installed in the shared state.
    RecordingMidiBackend& r = *backend;
    midi.backend = std::move(backend);
    // The state outlives a single test, so an output left open earlier would make aprimidi answer
    // "Già aperto" instead of opening this backend.
    midi.open = false;
    return r;
}

// The message boxes shown by a line, as UTF-8.
std::string boxesOf(std::string_view line) {
    // Boxes pile up across lines, so they are cleared first. The text that the line prints is
    // dropped.
    interpreter().boxes.clear();
    run(line);
    return toUtf8(interpreter().boxes);
}

TEST(Midi, OpensTheMapperAndSendsShortAndLongMessages) {
    RecordingMidiBackend& r = recorder({"Sintetizzatore Uno", "Porta Due"});
    EXPECT_EQ(run("stampa aprimidi"), "Sintetizzatore Uno\n");
    // opened records the number asked for, not the output that was found: -1 is the mapper, even
    // though the name printed is that of the first output.
    EXPECT_EQ(r.opened, -1);
    EXPECT_EQ(boxesOf("stampa aprimidi"), "Midi Errore: Già aperto\n");
    run("messaggiomidi [144 60 100]");
    run("messaggiomidi [240 126 127 9 1 247]");
    // Messages are read in groups of three values. 192 takes one data byte, so the 0 after 5 is
    // filler and is dropped; 144 takes two, so its missing last byte becomes 0.
    run("messaggiomidi [192 5 0 144 60]");
    std::vector<MidiMessage> expected = {
        {144, 60, 100}, {240, 126, 127, 9, 1, 247}, {192, 5}, {144, 60, 0}};
    EXPECT_EQ(r.sent, expected);
    EXPECT_EQ(boxesOf("chiudimidi"), "");
    // -2 is the recorder's mark for a closed output, distinct from the mapper's -1.
    EXPECT_EQ(r.opened, -2);
    EXPECT_EQ(boxesOf("chiudimidi"), "Midi Errore: Già chiuso\n");
    EXPECT_EQ(boxesOf("messaggiomidi [144 60 100]"), "Midi Errore: Non aperto\n");
    // The message refused after closing must not have reached the backend.
    EXPECT_EQ(r.sent.size(), expected.size());
}

TEST(Midi, OpensByNumber) {
    RecordingMidiBackend& r = recorder({"Uno", "Porta Due"});
    EXPECT_EQ(run("stampa (aprimidi 1)"), "Porta Due\n");
    EXPECT_EQ(r.opened, 1);
    run("chiudimidi");
    // With two outputs the valid numbers are 0 and 1, plus -1 for the mapper. 2 is one past the
    // end and -2 is just below the mapper.
    for (const char* line : {"stampa (aprimidi 2)", "stampa (aprimidi -2)"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(boxesOf(line), "Midi Errore: Dispositivo MIDI non valido\n");
        EXPECT_EQ(r.opened, -2);
    }
    // A word that is not a number is an ordinary input error, printed as text, whereas a number
    // out of range shows a box.
    EXPECT_EQ(run("stampa (aprimidi \"a)"), "aprimidi non vuole a come argomento\n");
}

TEST(Midi, TheMapperWithoutOutputsIsTheVirtualPort) {
    // With an empty list there is no first output to name, yet opening the mapper still succeeds
    // and reports the program's own port.
    recorder({});
    EXPECT_EQ(run("stampa aprimidi"), "Brivel\n");
    run("chiudimidi");
}

TEST(Midi, BadMessagesSendNothing) {
    RecordingMidiBackend& r = recorder({"Uno"});
    // The output has to be open, or every case below would stop at "Non aperto" before its values
    // were looked at.
    run("stampa aprimidi");
    // Values that are numbers but form no valid message show a box and stop the program; a list
    // member that is not a number gives an input error and no box. In [144 60 100 144 128 0] the
    // first message is good and the second has a data byte above 127.
    const struct {
        const char* line;
        const char* boxes;
        const char* output;
    } cases[] = {
        {"messaggiomidi []", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi \"nota", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi [144 60 300]", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi [144 -1 0]", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi [144 60 100 144 128 0]", "Midi Errore: Argomento errato\n",
         "Sto fermando...\n"},
        {"messaggiomidi [60 100 0]", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi [144 60 100 240 1 247]", "Midi Errore: Argomento errato\n",
         "Sto fermando...\n"},
        {"messaggiomidi [240 1 2]", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi [240 1 200 247]", "Midi Errore: Argomento errato\n", "Sto fermando...\n"},
        {"messaggiomidi [144 a 100]", "", "messaggiomidi non vuole a come argomento\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        interpreter().boxes.clear();
        EXPECT_EQ(run(c.line), c.output);
        EXPECT_EQ(interpreter().boxes, c.boxes);
    }
    // Some cases begin with a complete, valid message, so an empty record shows that the whole
    // list is checked before the first send.
    EXPECT_TRUE(r.sent.empty());
    // A circular list is sent once round.
    run("assegna \"giro [144 60 100] .asmenpri menpri menpri :giro :giro");
    // The line above makes the rest of the last cell point back to the first cell, so a walk that
    // waited for the end of the list would never finish.
    run("messaggiomidi :giro");
    EXPECT_EQ(r.sent, (std::vector<MidiMessage>{{144, 60, 100}}));
    r.sent.clear();
    // The message is valid and the output open, so the box can only come from the backend's
    // refusal.
    r.failSends = true;
    EXPECT_EQ(boxesOf("messaggiomidi [144 60 100]"), "Midi Errore: Invio non riuscito\n");
    run("chiudimidi");
}

TEST(Midi, MessageSplitting) {
    // A message starts at every third value unless it is a 240 ... 247 block. {248, 0, 0, 250}
    // gives two one-byte messages with the filler dropped, and {144} is filled up to {144, 0, 0}.
    // In {144, 60, 100, 0} the fourth value would have to start a message, and 0 is no status
    // byte.
    const struct {
        std::vector<int64_t> values;
        MidiCheck check;
        std::vector<MidiMessage> messages;
    } cases[] = {
        {{144, 60, 100}, MidiCheck::Ok, {{144, 60, 100}}},
        {{144}, MidiCheck::Ok, {{144, 0, 0}}},
        {{208, 64, 0, 224, 0, 64}, MidiCheck::Ok, {{208, 64}, {224, 0, 64}}},
        {{248, 0, 0, 250}, MidiCheck::Ok, {{248}, {250}}},
        {{243, 5, 0}, MidiCheck::Ok, {{243, 5}}},
        {{240, 247}, MidiCheck::Ok, {{240, 247}}},
        {{}, MidiCheck::Empty, {}},
        {{240}, MidiCheck::BadValue, {}},
        {{247, 0, 0}, MidiCheck::BadValue, {}},
        {{256}, MidiCheck::BadValue, {}},
        {{144, 60, 100, 0}, MidiCheck::BadValue, {}},
    };
    for (const auto& c : cases) {
        std::vector<MidiMessage> out;
        EXPECT_EQ(midiMessages(c.values, out), c.check);
        // What out holds after a refusal is not checked, so callers should not rely on it.
        if (c.check == MidiCheck::Ok) {
            EXPECT_EQ(out, c.messages);
        }
    }
}

// The system backend where the machine has no sequencer: no outputs, and
// opening the mapper fails with a reason.
TEST(Midi, SystemBackendWithoutSequencer) {
    // This asks only whether the device exists, while the next test needs read and write access.
    // Where the device exists but may not be used, both are skipped.
    if (::access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has a MIDI sequencer";
    auto backend = makeSystemMidiBackend();
    EXPECT_TRUE(backend->outputs().empty());
    std::string name, error;
    EXPECT_FALSE(backend->open(-1, name, error));
    EXPECT_FALSE(error.empty());
}

// A note sent to a virtual input port of the sequencer arrives there.
TEST(Midi, SystemBackendReachesAVirtualPort) {
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer (/dev/snd/seq) on this machine";
    RtMidiIn input(RtMidi::LINUX_ALSA, "BrivelTestClient");
    // The port must exist before the outputs are listed below, or its name could not be among
    // them.
    input.openVirtualPort("BrivelTestIn");
    // RtMidi drops system exclusive messages by default. The first false lets them through;
    // without it the second message would never arrive. Timing and active sensing stay filtered,
    // so they cannot upset the count.
    input.ignoreTypes(false, true, true);
    auto backend = makeSystemMidiBackend();
    std::vector<std::string> names = backend->outputs();
    int index = -1;
    // The listed name can carry more than the port's own name, so it is searched for as a part of
    // the text.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].find("BrivelTestIn") != std::string::npos) index = int(i);
    ASSERT_GE(index, 0) << "the virtual port is not among the outputs";
    std::string name, error;
    ASSERT_TRUE(backend->open(index, name, error)) << error;
    ASSERT_TRUE(backend->send({144, 60, 100}, error)) << error;
    ASSERT_TRUE(backend->send({240, 126, 127, 9, 1, 247}, error)) << error;
    std::vector<std::vector<unsigned char>> received;
    // getMessage does not wait: it leaves the vector empty when nothing has come. The loop sleeps
    // a millisecond only then, and gives up after 2000 tries, so a lost message fails the test
    // rather than hanging it.
    for (int tries = 0; tries < 2000 && received.size() < 2; ++tries) {
        std::vector<unsigned char> message;
        input.getMessage(&message);
        if (!message.empty()) received.push_back(message);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    backend->close();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::vector<unsigned char>{144, 60, 100}));
    EXPECT_EQ(received[1], (std::vector<unsigned char>{240, 126, 127, 9, 1, 247}));
}

// A wave file's bytes: RIFF header, a format chunk, optional other chunks, data.
std::string waveBytes(int rate, int channels, int bits, int tag, size_t dataBytes,
                      bool extraChunk = false) {
    // Appends the n low bytes of v, lowest first, as RIFF wants: 8000 is 0x1F40 and becomes 40 1F
    // in two bytes.
    auto le = [](std::string& s, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
    };
    std::string body = "WAVE";
    if (extraChunk) {
        // The chunk has an odd length of 3, and the padding byte is not counted in it. A reader
        // that skipped just 3 bytes would look for the next chunk one byte too early and miss the
        // format.
        body += "LIST";
        le(body, 3, 4);
        body += "abc";
        body += '\0'; // padding to an even length
    }
    body += "fmt ";
    le(body, 16, 4);
    le(body, uint32_t(tag), 2);
    le(body, uint32_t(channels), 2);
    le(body, uint32_t(rate), 4);
    // Bytes per second, then bytes per frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
    le(body, uint32_t(rate * channels * bits / 8), 4);
    le(body, uint32_t(channels * bits / 8), 2);
    le(body, uint32_t(bits), 2);
    body += "data";
    le(body, uint32_t(dataBytes), 4);
    body.append(dataBytes, '\x10');
    std::string file = "RIFF";
    // The RIFF size counts what follows the size field, "WAVE" included, but not the first 8
    // bytes.
    le(file, uint32_t(body.size()), 4);
    return file + body;
}

TEST(Wave, ParsesFormatsAndRefusesOthers) {
    // The length is data bytes / bytes per frame / rate. 22050 bytes of 16-bit mono are 11025
    // frames, 500 ms at 22050 Hz; 4001 bytes are 2000 whole frames, 250 ms at 8000 Hz. The file
    // cut to 30 bytes ends inside its format chunk.
    const struct {
        std::string bytes;
        bool ok;
        int64_t lengthMs;
    } cases[] = {
        {waveBytes(8000, 1, 8, 1, 4000), true, 500},
        {waveBytes(44100, 2, 16, 1, 44100 * 4), true, 1000},
        {waveBytes(48000, 1, 32, 3, 48000 * 4 / 4), true, 250},
        {waveBytes(22050, 1, 16, 1, 22050, true), true, 500},
        {waveBytes(8000, 1, 16, 1, 4001), true, 250}, // a broken last frame is dropped
        {waveBytes(8000, 1, 8, 2, 4000), false, 0},   // compressed
        {waveBytes(8000, 0, 8, 1, 4000), false, 0},
        {waveBytes(8000, 1, 12, 1, 4000), false, 0},
        {waveBytes(8000, 1, 8, 1, 4000).substr(0, 30), false, 0},
        {"RIFF\x04\0\0\0WAVE", false, 0},
        {"non sono un suono", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        Pcm pcm;
        EXPECT_EQ(parseWave(c.bytes.data(), c.bytes.size(), pcm), c.ok);
        if (c.ok) {
            EXPECT_EQ(pcm.lengthMs(), c.lengthMs);
        }
    }
    // A data chunk that says it is longer than the file holds what is there.
    std::string cut = waveBytes(8000, 1, 8, 1, 8000);
    // The header still claims 8000 data bytes, but 4000 are left, which is 500 ms at one byte per
    // frame.
    cut.resize(cut.size() - 4000);
    Pcm pcm;
    ASSERT_TRUE(parseWave(cut.data(), cut.size(), pcm));
    EXPECT_EQ(pcm.lengthMs(), 500);
    // 250 ms at 8000 bytes a second is byte 2000; a time past the end is held to the end of the
    // data, 4000.
    EXPECT_EQ(pcm.offsetOf(250), 2000u);
    EXPECT_EQ(pcm.offsetOf(9999), 4000u);
}

TEST(Wave, ToneLengthAndSilenceAboveWhatCanBePlayed) {
    Pcm tone = makeTone(440, 200);
    EXPECT_EQ(tone.lengthMs(), 200);
    bool sound = false;
    for (char c : tone.data)
        sound |= c != 0;
    EXPECT_TRUE(sound);
    // A tone too high to play still takes its full time, so a program's rhythm is kept; its
    // samples are all zero.
    Pcm high = makeTone(30000, 100);
    EXPECT_EQ(high.lengthMs(), 100);
    for (char c : high.data)
        ASSERT_EQ(c, 0);
}

// The player keeps time without an audio output: it plays for the sound's
// length, reports the end once, and stays where it was stopped or paused.
TEST(Wave, PlayerKeepsTimeWithoutAnOutput) {
    // A GUI application, as the drawing tests need, should they run later
    // in the same process.
    if (!QCoreApplication::instance()) {
        // The platform is read when the application is built, so this must come first. With
        // offscreen no display is needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps a reference to argc and uses argv for its whole life, so they are
        // static. The application is never deleted, and later tests find it through instance().
        static int argc = 1;
        static char name[] = "sound_test";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    auto sound = std::make_shared<Pcm>(makeTone(440, 400));
    PcmPlayer player;
    int ends = 0;
    player.onEnd = [&ends] { ++ends; };
    player.setSound(sound);
    EXPECT_EQ(player.lengthMs(), 400);
    // Plays the stretch from 100 to 150 ms. The 80 ms sleep below outlasts its 50 ms.
    player.play(100, 150);
    EXPECT_TRUE(player.playing());
    EXPECT_GE(player.positionMs(), 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    player.update();
    EXPECT_FALSE(player.playing());
    // The position stops at the end of the stretch, not at the roughly 180 ms that the clock alone
    // would give.
    EXPECT_EQ(player.positionMs(), 150);
    EXPECT_EQ(ends, 1);
    player.update();
    EXPECT_EQ(ends, 1);
    player.play(0, 400);
    player.pause();
    EXPECT_TRUE(player.paused());
    int64_t at = player.positionMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Time spent paused must not count, so the position is the same after the sleep.
    EXPECT_EQ(player.positionMs(), at);
    player.resume();
    EXPECT_TRUE(player.playing());
    player.stop();
    EXPECT_FALSE(player.playing());
    // A seek past the end is held to the sound's length.
    player.seek(9999);
    EXPECT_EQ(player.positionMs(), 400);
    player.play(0, 400, true); // looping: an end starts the stretch again
    EXPECT_TRUE(player.playing());
    player.stop();
    // Only the first stretch ran out. Pausing, stopping and cutting a loop short are not ends and
    // must not call onEnd.
    EXPECT_EQ(ends, 1);
}

TEST(Mci, Words) {
    // Blanks and tabs separate words, and several in a row count as one. Quotes keep blanks inside
    // a word and can make an empty one. An unclosed quote refuses the command, while an empty
    // command is accepted and gives no words.
    const struct {
        const char* command;
        bool ok;
        std::vector<std::string> words;
    } cases[] = {
        {"open a.wav type waveaudio alias x",
         true,
         {"open", "a.wav", "type", "waveaudio", "alias", "x"}},
        {"  play   x\tfrom 10 ", true, {"play", "x", "from", "10"}},
        {"open \"a b.wav\" alias x", true, {"open", "a b.wav", "alias", "x"}},
        {"open \"\" alias x", true, {"open", "", "alias", "x"}},
        {"open \"a b.wav", false, {}},
        {"", true, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(mciWords(c.command, words), c.ok) << c.command;
        if (c.ok) {
            EXPECT_EQ(words, c.words) << c.command;
        }
    }
}

TEST(Mci, ArbitraryBytesAreErrorsNotCrashes) {
    // One layer serves all the commands, so each also runs on whatever state the ones before it
    // left behind.
    MciLayer layer;
    std::string answer;
    const char* commands[] = {"\x01\x02\x03",
                              "open",
                              "open \xff\xfe",
                              "close all",
                              "close all extra",
                              "status",
                              "play all",
                              "open /",
                              "open /dev/null type waveaudio",
                              "set x",
                              "capability"};
    for (const char* c : commands) {
        int error = layer.send(c, answer);
        EXPECT_TRUE(answer.empty()) << c;
        // Whatever code comes back, it must have a text of its own rather than the fallback for
        // unknown codes.
        EXPECT_NE(std::string(mciErrorText(error)), "Errore sconosciuto del sistema multimediale.");
    }
    // Closing everything succeeds even when nothing is open.
    EXPECT_EQ(layer.send("close all", answer), MciOk);
    EXPECT_EQ(layer.send("open /dev/null type waveaudio", answer), MciFileNotFound);
    EXPECT_EQ(layer.send("fly me", answer), MciUnsupported);
}

TEST(Wave, SoundsReadFromFilesCountAgainstTheMemoryCap) {
    interpreter();
    char pattern[] = "/tmp/brivel-wave-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/a.wav";
    {
        // The inner block closes the stream, so the file is complete on disk before the
        // interpreter reads it.
        std::ofstream out(path, std::ios::binary);
        out << waveBytes(22050, 1, 16, 1, size_t(4) << 20);
    }
    const int64_t oldCap = memoryCap();
    // The caps below are set relative to this, because the interpreter and earlier tests already
    // hold some memory.
    const int64_t before = memoryUsed();
    // The file and its samples, 8 MB together, do not fit in 6 MB: the
    // device is not opened and the program goes on.
    initMemory(8192, before + (6 << 20));
    interpreter().boxes.clear();
    run("mci [open " + path + " type waveaudio alias a]");
    EXPECT_NE(interpreter().boxes.find("fuori spazio"), std::string::npos) << interpreter().boxes;
    EXPECT_NEAR(double(memoryUsed()), double(before), 64 * 1024); // a block of cells at most
    EXPECT_EQ(run("stampa 1 + 1"), "2\n");
    // suonawave reports the lack of space in the printed output, not in a box. Only the first 12
    // characters, the message itself, are compared.
    std::string out = run("suonawave \"" + path + " 1");
    EXPECT_EQ(out.substr(0, 12), "fuori spazio") << out;
    // With room, an open device holds its samples until it is closed.
    initMemory(8192, before + (12 << 20));
    // Each round is compared with the same starting figure, so small leaks add up: 7 KB lost per
    // round would pass the 64 KB margin by the tenth.
    for (int round = 0; round < 10; ++round) {
        interpreter().boxes.clear();
        run("mci [open " + path + " type waveaudio alias a]");
        EXPECT_EQ(interpreter().boxes, "");
        // Opening needs room for 8 MB, but only the 4 MB of samples stay counted; the file's own
        // bytes are given back once it is parsed.
        EXPECT_NEAR(double(memoryUsed() - before), double(4 << 20), 64 * 1024);
        run("mci [close a]");
        EXPECT_NEAR(double(memoryUsed()), double(before), 64 * 1024) << "round " << round;
    }
    // The cap is shared by the whole process and must be put back for later tests. The checks made
    // since it was changed are EXPECTs, so a failed one still gets here.
    initMemory(8192, oldCap);
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    ::rmdir(pattern);
}

TEST(Limits, TonesAndTimerDelays) {
    // Frequencies that are too low, negative ones included, are raised to the minimum rather than
    // refused.
    EXPECT_EQ(toneFrequency(20), MinToneHz);
    EXPECT_EQ(toneFrequency(-440), MinToneHz);
    EXPECT_EQ(toneFrequency(440), 440);
    EXPECT_EQ(toneDuration(-5), 0);
    EXPECT_EQ(toneDuration(200), 200);
    // The value does not fit in 32 bits, so it also shows that the limit is applied before any
    // narrowing.
    EXPECT_EQ(toneDuration(int64_t(1) << 40), MaxToneMs);
    // Delays keep only their low 16 bits: 70000 - 65536 = 4464, -1 becomes 65535 and 65536 becomes
    // 0.
    EXPECT_EQ(TimerSet::delayOf(70000), 4464);
    EXPECT_EQ(TimerSet::delayOf(1000), 1000);
    EXPECT_EQ(TimerSet::delayOf(-1), 65535);
    EXPECT_EQ(TimerSet::delayOf(65536), 0);
}

} // namespace
} // namespace brivel
