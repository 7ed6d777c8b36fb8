// Fuzz target for the workspace loader: arbitrary bytes as the content of a workspace file.
//
// Each input is written to a file in a private scratch directory and loaded
// as the -L start-up file is, so the whole path runs: the UTF-8 check, the
// file stream's line ends and characters, readLine and parseLine on file
// lines, per bodies read from the file, the lines run, avvio. The lines can
// only use a set of primitives that compute, define and print: everything
// that reaches files, devices, windows or the clock is taken out of the
// workspace first, and a timer halts code that runs too long, as the Alt
// button would. After each load the interpreter must be back at rest.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>

#include <sys/time.h>
#include <unistd.h>

#include "../support/recording_frontend.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/toplevel.h"
#include "core/words.h"
#include "data/workspacefiles.h"

using namespace brivel;

namespace {

// Answers nothing and shows nothing.
// The primitives a loaded file may use.
const char* const Allowed[] = {
    "per",       ".macro",     "definisci",   ".defmacro",
    "assegna",   "as",         "locale",      "cosa",
    "nome?",     "asprop",     "prop",        "listaprop",
    "testo",     "stampa",     "st",          "mostra",
    "scrivi",    "lista",      "frase",       "fr",
    "parola",    "primo",      "pri",         "ultimo",
    "ult",       "menpri",     "mp",          "menult",
    "mu",        "elemento",   "conta",       "vettore",
    "aselem",    "vuoto?",     "parola?",     "lista?",
    "numero?",   "uguale?",    "=",           "<",
    ">",         "+",          "-",           "*",
    "/",         "--",         "somma",       "differenza",
    "prodotto",  "quoziente",  "se",          "sealtrimenti",
    "ripeti",    "iterazioni", "esegui",      "non",
    "e",         "o",          "riporta",     "ri",
    "stop",      "acchiappa",  "lancia",      "errore",
    "analizza",  "sc",         "sct",         "contenuti",
    "procedure", "nomi",       "cancella",    "nascondi",
    "scopri",    "traccia",    "notraccia",   "copiadef",
    "definita?", "leggilista", "leggiparola", "standout",
};

void keepAllowed(Node* object, void* context) {
    auto* allowed = static_cast<std::unordered_set<std::string>*>(context);
    Node* cw = car(cdr(cdr(cdr(cdr(cdr(object))))));
    if (!cw || !isPrimitive(procedureOf(cw))) return;
    if (!allowed->count(wordText(canonicalOf(cw)))) setProcedure(cw, Unbound);
}

void onAlarm(int) { vm.session.HaltPending = true; }

std::string& scratchFile() {
    static std::string path;
    return path;
}

std::string& scratchDir() {
    static std::string path;
    return path;
}

// The scratch directory holds only the input file; both go at the end.
void removeScratch() {
    ::unlink(scratchFile().c_str());
    ::rmdir(scratchDir().c_str());
}

void setUp() {
    char pattern[] = "/tmp/brivel-loader-fuzz-XXXXXX";
    if (!::mkdtemp(pattern) || ::chdir(pattern) != 0) std::abort();
    scratchDir() = pattern;
    scratchFile() = std::string(pattern) + "/input.bvx";
    std::atexit(removeScratch);
    std::signal(SIGALRM, onAlarm);
}

// A fresh interpreter for each input, whose memory is capped at 256 MB, that
// loads nothing from the library directory and knows only the allowed
// primitives.
void freshInterpreter() {
    static auto* fe = new test::RecordingFrontEnd;
    fe->recording = false;
    test::freshInterpreter(*fe, {"-W", "100", "-H", "100"});
    initMemory(8192, int64_t(256) << 20);
    vm.session.LibraryDir.clear();
    static const std::unordered_set<std::string> allowed(std::begin(Allowed), std::end(Allowed));
    forEachWordObject(keepAllowed, const_cast<std::unordered_set<std::string>*>(&allowed));
}

void armTimer(long microseconds) {
    itimerval t{};
    t.it_value.tv_usec = microseconds;
    ::setitimer(ITIMER_REAL, &t, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (setUp(), true);
    (void)ready;
    std::FILE* f = std::fopen(scratchFile().c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    freshInterpreter();
    armTimer(200000);
    loadLibraryPath(scratchFile());
    armTimer(0);
    vm.session.HaltPending = false;

    // The load has put back everything it changed.
    if (vm.machine.StopState != Running || vm.reader.loadStream != vm.reader.consoleStream ||
        vm.printer.writeStream != vm.printer.consoleOutput ||
        vm.reader.readStream != vm.reader.consoleStream || vm.top.topLevelLine ||
        !vm.session.EventsEnabled || vm.session.RunDepth != 0 || vm.reader.InputMode != InputEntry)
        std::abort();
    return 0;
}
