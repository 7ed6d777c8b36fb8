// Control and logic primitives: decisions, loops, running lists, truth values, time.
//
// The control primitives are macros: their handlers only check their inputs
// and hand back what the evaluator runs next, a list of instructions (spliced
// into the running list, so stop and riporta inside it still end the
// procedure), the empty list for nothing, or a Continuation that sends the
// machine to one of its labels. They never run Logo code themselves, so
// conditionals and loops nest to any depth in constant host stack.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/words.h"

extern char** environ;

namespace brivel {

namespace {

// What a macro hands back when it runs nothing: Unbound while a throw is
// pending (the evaluator carries it on), else the empty list.
Node* nothingToRun() { return throwing() ? Unbound : nullptr; }

// sealtrimenti condition list list: both lists are checked, one is chosen.
Node* prim_sealtrimenti(Args in) {
    if (Node * list; plainChoice(in, list)) return list;
    int condition = booleanInput(in, 0);
    if (throwing()) return Unbound;
    Node* whenTrue = runListInput(in, 1);
    if (throwing()) return Unbound;
    Node* whenFalse = runListInput(in, 2);
    if (throwing()) return Unbound;
    return condition == 1 ? whenTrue : whenFalse;
}

// se condition list; with a third input (in parentheses or through applica)
// it is sealtrimenti.
Node* prim_se(Args in) {
    if (Node * list; plainChoice(in, list)) return list;
    if (in.size() > 2) return prim_sealtrimenti(in);
    int condition = booleanInput(in, 0);
    if (throwing()) return Unbound;
    Node* list = runListInput(in, 1);
    if (throwing()) return Unbound;
    return condition == 1 ? list : nullptr;
}

Node* prim_esegui(Args in) {
    Node* list = runListInput(in, 0);
    if (throwing()) return Unbound;
    return list;
}

// risultatoesegui list: the evaluator outputs [] or a list of the value.
Node* prim_risultatoesegui(Args in) {
    Node* list = runListInput(in, 0);
    if (throwing()) return Unbound;
    return makeContinuation(BeginRunResult, list);
}

// ripeti count list: the payload (count . list).
Node* prim_ripeti(Args in) {
    Node* count = naturalInput(in, 0);
    if (throwing()) return Unbound;
    Node* list = runListInput(in, 1);
    if (throwing()) return Unbound;
    return makeContinuation(BeginRepeat, cons(makeInteger(count->intValue), list));
}

// persempre list: a repeat whose count -1 is never lowered.
Node* prim_persempre(Args in) {
    Node* list = runListInput(in, 0);
    if (throwing()) return Unbound;
    return makeContinuation(BeginRepeat, cons(makeInteger(-1), list));
}

Node* prim_iterazioni(Args) { return makeInteger(vm.machine.repeatCount); }

// verifica condition: records the test only when the call stands as an
// instruction out of tail position; a bad input is reported everywhere.
Node* prim_verifica(Args in) {
    int condition = booleanInput(in, 0);
    if (throwing()) return Unbound;
    if (vm.machine.tailState == 0) {
        vm.machine.testResult = condition;
        vm.machine.testJustSet = true;
    }
    return Unbound;
}

// severo/sefalso: the list when the last test gave the wanted result; the
// input is not looked at otherwise.
template <int Wanted> Node* ifTested(Args in) {
    if (vm.machine.testResult < 0) {
        raiseError(NoTest);
        return nothingToRun();
    }
    if (vm.machine.testResult != Wanted) return nullptr;
    Node* list = runListInput(in, 0);
    if (throwing()) return Unbound;
    return list;
}

Node* prim_non(Args in) {
    int value = booleanInput(in, 0);
    if (throwing()) return Unbound;
    return truth(value == 0);
}

// e / o: the inputs are checked in order only until the answer is known.
template <int Decisive> Node* connective(Args in) {
    for (int i = 0; i < in.size(); ++i) {
        int value = booleanInput(in, i);
        if (throwing()) return Unbound;
        if (value == Decisive) return truth(Decisive == 1);
    }
    return truth(Decisive != 1);
}

// ciao: the run stops at its next poll, and the front end closes at its next
// idle moment.
Node* prim_ciao(Args) {
    if (vm.session.RunDepth > 0) vm.session.HaltPending = true;
    vm.session.ClosePending = true;
    return Unbound;
}

// tempo: the local time as the five words of the classic ctime text, the day
// of the month in two digits: [Wed Jan 02 02:03:55 1980]. The English names
// are spelled out here so that no locale setting can change them.
Node* prim_tempo(Args) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d",
                               days[(t.tm_wday % 7 + 7) % 7], months[(t.tm_mon % 12 + 12) % 12],
                               t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    if (length < 0) length = 0;
    if (length >= (int)sizeof text) length = (int)sizeof text - 1;
    return parseText(std::string_view(text, length), false);
}

// millisec: milliseconds since the machine started, low 32 bits as signed.
Node* prim_millisec(Args) {
    struct timespec ts {};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return makeInteger(static_cast<int32_t>(static_cast<uint32_t>(ms)));
}

// aspetta n: waits n sixtieths of a second while the window system is served.
// A halt request, or the end of the terminal's input, ends the wait early,
// and the halt stops the run at once: what follows the wait does not run.
// Between looks the thread sleeps a millisecond instead of spinning.
Node* prim_aspetta(Args in) {
    Node* n = naturalInput(in, 0);
    if (throwing() || n->intValue == 0) return Unbound;
    using Clock = std::chrono::steady_clock;
    auto waitMs = static_cast<int64_t>(static_cast<double>(n->intValue) * 1000.0 * (1.0 / 60));
    auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end && !vm.session.HaltPending && !vm.session.InputEnded) {
        if (vm.session.EventsEnabled && vm.frontEnd) vm.frontEnd->pumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (vm.session.HaltPending) poll(false);
    return Unbound;
}

// Programs started by shell that have not been waited for yet. They are
// reaped at each shell call, so finished ones never pile up as zombies;
// other children of the program are left alone.

void reapStartedPrograms() {
    for (size_t i = 0; i < vm.top.startedPrograms.size();) {
        int status = 0;
        pid_t r = waitpid(vm.top.startedPrograms[i], &status, WNOHANG);
        if (r == vm.top.startedPrograms[i] || (r < 0 && errno == ECHILD)) {
            vm.top.startedPrograms[i] = vm.top.startedPrograms.back();
            vm.top.startedPrograms.pop_back();
        } else {
            ++i;
        }
    }
}

// Splits a command line into words at blanks and tabs; text between double
// or single quotes belongs to one word, without the quotes.
std::vector<std::string> splitCommandLine(const char* text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (quote) {
            if (c == quote) quote = 0;
            else word.push_back(c);
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

// Starts a program without waiting for it. It runs directly (no shell reads
// the text), in its own process group so that an interrupt typed at the
// terminal for this program does not reach it, with standard input from
// /dev/null so that it cannot take this program's input, and its output
// going where this program's errors go, since standard output carries only
// what Logo writes.
bool startProgram(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) return false;
    vm.top.startedPrograms.push_back(pid);
    return true;
}

// shell command [ignored]: the command as printed (a list without its
// brackets), at most 255 characters; vero when the program started.
Node* prim_shell(Args in) {
    reapStartedPrograms();
    char text[256];
    StringSink sink(text, sizeof text);
    printFormatted(&sink, "%p", in[0]);
    if (throwing()) return Unbound;
    std::vector<std::string> words = splitCommandLine(text);
    if (words.empty() || words[0].empty()) return truth(false);
    return truth(startProgram(words));
}

const PrimitiveRow rows[] = {
    {"se", Inputs(2, 2, 3), Macro, prim_se},
    {"sealtrimenti", Inputs(3), Macro, prim_sealtrimenti},
    {"esegui", Inputs(1), Macro, prim_esegui},
    {"risultatoesegui", Inputs(1), Macro, prim_risultatoesegui},
    {"ripeti", Inputs(2), Macro, prim_ripeti},
    {"persempre", Inputs(1), Macro, prim_persempre},
    {"iterazioni", Inputs(0), Prefix, prim_iterazioni},
    {"verifica", Inputs(1), Prefix, prim_verifica},
    {"severo", Inputs(1), Macro, ifTested<1>},
    {"sev", Inputs(1), Macro, ifTested<1>},
    {"sefalso", Inputs(1), Macro, ifTested<0>},
    {"sef", Inputs(1), Macro, ifTested<0>},
    {"non", Inputs(1), Prefix, prim_non},
    {"e", Inputs(0, 2, Many), Prefix, connective<0>},
    {"amb", Inputs(0, 2, Many), Prefix, connective<0>},
    {"tuttiveri?", Inputs(0, 2, Many), Prefix, connective<0>},
    {"o", Inputs(0, 2, Many), Prefix, connective<1>},
    {"opp", Inputs(0, 2, Many), Prefix, connective<1>},
    {"unovero?", Inputs(0, 2, Many), Prefix, connective<1>},
    {"ciao", Inputs(0), Prefix, prim_ciao},
    {"tempo", Inputs(0), Prefix, prim_tempo},
    {"millisec", Inputs(0), Prefix, prim_millisec},
    {"aspetta", Inputs(1), Prefix, prim_aspetta},
    {"shell", Inputs(1, 1, 2), Prefix, prim_shell},
};

const Handler quiet[] = {prim_iterazioni};

} // namespace

const PrimitiveTable controlPrimitives = BRIVEL_TABLE(rows);

const QuietHandlers controlQuietHandlers = BRIVEL_QUIET(quiet);
const Handler repeatCountHandler = prim_iterazioni;
const Handler ifHandler = prim_se;
const Handler ifElseHandler = prim_sealtrimenti;

} // namespace brivel
