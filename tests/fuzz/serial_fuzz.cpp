// Fuzz target for the serial port: arbitrary bytes as a mode text and the
// bytes a device sends.
//
// The first byte gives the length of the mode text that follows; the rest is
// what arrives on the line. The mode text is read and applied to a terminal's
// settings; then a fresh interpreter opens the slave side of a
// pseudo-terminal as its port, sets the mode through modoporta, the bytes are
// written on the master side, and the program reads them back with
// leggivettoredaporta and leggicardaporta.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "../support/recording_frontend.h"
#include "core/interpreter.h"
#include "core/toplevel.h"
#include "devices/serial.h"

using namespace brivel;

namespace {

struct Pty {
    int master = -1, slave = -1;
    std::string name;
};

Pty& pty() {
    static Pty p = [] {
        Pty made;
        char name[256];
        if (::openpty(&made.master, &made.slave, name, nullptr, nullptr) != 0) std::abort();
        made.name = name;
        ::fcntl(made.master, F_SETFL, ::fcntl(made.master, F_GETFL) | O_NONBLOCK);
        return made;
    }();
    return p;
}

// The mode text as a Logo word: characters that would end or change a word
// are left out, so that the line reads as one quoted word.
std::string asWord(std::string_view text) {
    std::string word;
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ' &&
            std::string_view("[](){};\"\\|~").find(c) == std::string_view::npos)
            word += c;
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t modeLength = std::min<size_t>(data[0] % 64, size - 1);
    std::string_view mode(reinterpret_cast<const char*>(data) + 1, modeLength);
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1 + modeLength,
                           std::min<size_t>(size - 1 - modeLength, 2048));

    SerialMode parsed;
    if (parseSerialMode(mode, parsed)) {
        struct termios t {};
        if (::tcgetattr(pty().slave, &t) != 0) std::abort();
        (void)applySerialMode(parsed, t);
    }

    static auto* fe = new test::RecordingFrontEnd;
    fe->recording = false;
    test::freshInterpreter(*fe, {"-W", "100", "-H", "100"});
    runCommandLine("apriporta \"" + pty().name);
    std::string word = asWord(mode);
    if (!word.empty()) runCommandLine("modoporta \"" + word);
    runCommandLine("modoporta \"9600,n,8,1");
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n = ::write(pty().master, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += size_t(n);
    }
    ::tcdrain(pty().master);
    runCommandLine("as \"v vettore 300 mostra leggivettoredaporta 300 :v mostra :v");
    runCommandLine("ripeti 40 [mostra leggicardaporta]");
    runCommandLine("chiudiporta");
    // Whatever was not read is dropped before the next input.
    ::tcflush(pty().slave, TCIOFLUSH);
    vm.session.HaltPending = false;
    return 0;
}
