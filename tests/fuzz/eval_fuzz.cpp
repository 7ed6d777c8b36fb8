// Fuzz target: whole lines through the reader, tree builder and evaluator,
// each run bounded by a poll budget so that endless loops end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "root/root.h"
#include "core/interpreter.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "graphics/raster.h"
#include "graphics/surface.h"
#include "graphics/state.h"

namespace {

class SilentFrontEnd : public brivel::FrontEnd {
public:
    void writeConsole(std::string_view) override {}
    void echoLine(std::string_view) override {}
    bool askLine(std::string_view, std::string&) override { return false; }
    void pumpMessages() override {}
    brivel::Answer messageBox(std::string_view, std::string_view, brivel::Buttons) override {
        return brivel::Answer::Ok;
    }
};

// Primitives that reach outside the process are taken away from the fuzzer.
const char* const Outside[] = {"shell", "ciao", "aspetta", "salva", "carica", "cancellafile", "caf",
                               "creadir", "eliminadir", "chdir", "dirsu", "apriscrittura",
                               "apriaccoda", "apriaggiorna", "registra", "edita", "ed"};

void start() {
    static bool started = false;
    if (started) return;
    started = true;
    setenv("BRIVEL_INI", "/nonexistent/Brivel.ini", 1);
    brivel::startBrivel(new SilentFrontEnd, {});
    // The drawing exists from the start, as every front end makes it.
    brivel::initGraphics();
    for (const char* name : Outside) brivel::setProcedure(brivel::intern(std::string_view(name)), brivel::Unbound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        // Settings that outlive a line are reset, so that a crash found
        // here reproduces from its own input.
        brivel::setValue(brivel::sw::suerrore, brivel::Unbound);
        brivel::setValue(brivel::sw::ridefinire, brivel::Unbound);
        brivel::vm.machine.pollBudget = 20000;
        brivel::runCommandLine(input.substr(start, end - start));
        brivel::vm.session.HaltPending = false;
        brivel::vm.session.ClosePending = false;
        start = end + 1;
    }
    brivel::vm.machine.pollBudget = -1;
    return 0;
}
