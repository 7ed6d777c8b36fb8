// Fuzz target: whole lines through the reader, tree builder and evaluator,
// each run bounded by a poll budget so that endless loops end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../support/recording_frontend.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/surface.h"

namespace {

// Primitives that reach outside the process are taken away from the fuzzer.
const char* const Outside[] = {
    "shell",      "ciao",         "aspetta",       "salva",          "carica", "cancellafile",
    "caf",        "creadir",      "eliminadir",    "chdir",          "dirsu",  "apriscrittura",
    "apriaccoda", "apriaggiorna", "registra",      "edita",          "ed",     "apriporta",
    "caricadll",  "reteavvia",    "reteaccettasi", "reteconnettisi", "suona",  "suonawave",
    "mci",        "aprimidi"};

// A fresh interpreter for each input, so that a crash found here
// reproduces from its own input; the primitives that reach outside are taken
// away.
void start() {
    static auto* fe = new brivel::test::RecordingFrontEnd;
    fe->recording = false;
    brivel::test::freshInterpreter(*fe, {"-W", "200", "-H", "200"});
    for (const char* name : Outside)
        brivel::setProcedure(brivel::intern(std::string_view(name)), brivel::Unbound);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        brivel::vm.machine.pollBudget = 20000;
        brivel::runCommandLine(input.substr(start, end - start));
        // A halt, from the poll budget or from alt, ends with the line that
        // asked for it.
        if (brivel::vm.session.HaltPending || brivel::vm.session.RunDepth != 0) std::abort();
        brivel::vm.session.ClosePending = false;
        start = end + 1;
    }
    brivel::vm.machine.pollBudget = -1;
    return 0;
}
