// Start-up, the primitive table machinery, and running typed lines at top level.
#include "core/toplevel.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include <vector>

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/ini.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/treebuilder.h"
#include "core/words.h"

namespace brivel {

namespace {

// Brings the interpreter up and drives each top-level line from text to a settled state.
// startInterpreter takes options and settings, then sets up memory and the object table, and last
// installs primitives and shared words. A typed line passes through runCommandLine to runLine,
// which parses it, runs it and clears up after it. RunDepth, HaltPending and StopState in vm tie
// the steps together: a late halt is settled first, then the stop state, and only then are the
// stacks trimmed and the depth lowered.
const PrimitiveTable* const allTables[] = {
#define BRIVEL_TABLE_ADDRESS(name) &name,
    BRIVEL_PRIMITIVE_TABLES(BRIVEL_TABLE_ADDRESS)
#undef BRIVEL_TABLE_ADDRESS
};

void invalidStartCommand(const std::string& line) {
    vm.frontEnd->messageBox("Comando di avvio non valido", line, Buttons::Ok);
}

// Half the physical memory, the default cap on what cells and texts may use.
int64_t defaultMemoryCap() {
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    // sysconf answers -1 when it can't tell; the cap is then 2 GiB.
    if (pages <= 0 || size <= 0) return int64_t(1) << 31;
    // The cast comes before the product so that it is computed in 64 bits: 4194304 pages of 4096
    // bytes are 16 GiB, which gives a cap of 8 GiB.
    return (int64_t)pages * size / 2;
}

void raiseOutOfSpace() { raiseError(OutOfSpace); }
void outOfMemory() { fatalExit("Logo: Memporia esaurita.\n"); }

// nodi: cells in use and the peak since the last call.
Node* prim_nodi(Args) {
    int64_t inUse = vm.memory.nodesInUse, peak = std::max(vm.memory.nodesPeak, inUse);
    Node* result = makeList({makeInteger((int32_t)inUse), makeInteger((int32_t)peak)});
    // The next peak is measured from the cells in use now, not from zero.
    vm.memory.nodesPeak = vm.memory.nodesInUse;
    return result;
}

const PrimitiveRow rows[] = {
    {"nodi", Inputs(0), Prefix, prim_nodi},
};

} // namespace

const PrimitiveTable topLevelPrimitives = BRIVEL_TABLE(rows);

void installPrimitives() {
    for (const PrimitiveTable* table : allTables) {
        for (size_t i = 0; i < table->count; ++i) {
            const PrimitiveRow& row = table->rows[i];
            // The row's priority picks the node type: Tail and Macro are markers, the range
            // InfixCompare to InfixProduct makes an infix operator, and the rest are ordinary
            // primitives.
            uint16_t type = row.priority == Tail    ? TailPrimitive
                            : row.priority == Macro ? MacroPrimitive
                            : (row.priority >= InfixCompare && row.priority <= InfixProduct)
                                ? InfixPrimitive
                                : Primitive;
            Node* p = newNode(type);
            p->handler = row.handler;
            // Values below Prefix are stored as Prefix; what they said has already gone into the
            // type.
            p->p1.priority = int16_t(row.priority < Prefix ? Prefix : row.priority);
            p->p1.minInputs = row.inputs.min;
            p->p2.defaultInputs = row.inputs.def;
            p->p2.maxInputs = row.inputs.max;
            Node* cw = newWordObject(row.name);
            setProcedure(cw, p);
            if (type == MacroPrimitive) addFlags(cw, ProcMacro);
        }
    }
}

Node* listOfInputs(Args in) {
    ListBuilder out;
    for (int i = 0; i < in.size(); ++i)
        out.add(in[i]);
    return out.take();
}

Node* callHandler(Handler handler, Node* inputList) {
    // Inputs are spread into counted slots, on the host stack for the usual
    // short calls.
    constexpr int Small = 8;
    Node* small[Small];
    std::vector<Node*> large;
    int n = 0;
    for (Node* c = inputList; isListCell(c); c = c->cdr)
        ++n;
    Node** slots = small;
    // Eight inputs still fit the array on the stack; a ninth moves them all to the vector.
    if (n > Small) {
        large.resize(n);
        slots = large.data();
    }
    int i = 0;
    for (Node* c = inputList; i < n; c = c->cdr)
        slots[i++] = ref(c->car);
    // The result is counted before the slots are released, because a handler may return one of its
    // own inputs, which could otherwise be freed here.
    Node* r = ref(handler(Args(slots, n)));
    for (i = 0; i < n; ++i)
        deref(slots[i]);
    return unref(r);
}

// Since the words are joined first, "-W 800" and "-W800" read alike, whether they came as one
// argument or two.
void parseCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) {
        if (!line.empty()) line += ' ';
        line += a;
    }
    size_t i = 0, n = line.size();
    auto readNumber = [&](int& out) {
        while (i < n && line[i] == ' ')
            ++i;
        int v = 0;
        bool any = false;
        while (i < n && line[i] >= '0' && line[i] <= '9') {
            // Further digits are consumed but no longer added, so the value stays at or below
            // 999999999 and can't overflow an int.
            if (v < 100000000) v = v * 10 + (line[i] - '0');
            ++i;
            any = true;
        }
        // Without digits the earlier value stands.
        if (any) out = v;
    };
    while (i < n) {
        if (line[i] != '-') {
            ++i;
            continue;
        }
        ++i;
        if (i >= n) {
            invalidStartCommand(line);
            break;
        }
        // Setting bit 0x20 turns an upper-case letter into its lower-case one, so -E and -e are
        // the same.
        char c = (char)(line[i] | 0x20);
        ++i;
        switch (c) {
        case 'e': vm.session.ExpertMode = true; break;
        case 'f': vm.session.FitToWindow = true; break;
        case 'w':
            readNumber(vm.session.DrawingWidth);
            vm.session.WidthGiven = true;
            break;
        case 'h':
            readNumber(vm.session.DrawingHeight);
            vm.session.HeightGiven = true;
            break;
        case 'p': vm.session.PerspectiveAtStart = true; break;
        case 'l':
            while (i < n && line[i] == ' ')
                ++i;
            // The load list is all the rest of the line, blanks and dashes included, so options
            // written after -L are not seen as options.
            vm.session.StartupLoadList = line.substr(i);
            i = n;
            break;
        default: invalidStartCommand(line); break;
        }
    }
    // The limits are applied after all options, also to sides that were not given: "-W 0" ends as
    // 1.
    vm.session.DrawingWidth = std::clamp(vm.session.DrawingWidth, 1, MaxDrawingSide);
    vm.session.DrawingHeight = std::clamp(vm.session.DrawingHeight, 1, MaxDrawingSide);
}

void initInterpreter() {
    fillReserve();
    Node* empty = makeString("", nullptr, 0, StringWord);
    ref(empty);
    vm.objects.EmptyWord = intern(empty);
    deref(empty);
    installPrimitives();
    sw::intern();
    setValue(sw::ignoramaiu, sw::vero);
    addFlags(sw::ignoramaiu, ValueBuried);
    // makeTree and makeBodyTree know a current tree by the address of this cell, not by what it
    // holds.
    vm.machine.TreeMark = ref(cons(nullptr, nullptr));
    vm.machine.MissingInput = ref(cons(nullptr, nullptr));
}

void startInterpreter(const std::vector<std::string>& args) {
    std::feclearexcept(FE_ALL_EXCEPT);
    parseCommandLine(args);
    IniFile& ini = settings();
    int gcStack = ini.getInt("LOGO", "GCStackSize", 8192);
    int maxLine = ini.getInt("LOGO", "MaxPhysLine", 8192);
    int capMB = ini.getInt("LOGO", "MaxMemoryMB", 0);
#ifdef BRIVEL_TEST_SIZES
    gcStack = 1;
    maxLine = 16;
#endif
    // A setting below 16, or a negative one, becomes 16; the test comes before the cast, which
    // would turn a negative number into a huge size.
    vm.reader.MaxPhysLine = maxLine > 16 ? (size_t)maxLine : 16;
    // MaxMemoryMB is in units of 2^20 bytes, so 512 gives 536870912; zero or less chooses half the
    // physical memory.
    initMemory(gcStack > 0 ? (size_t)gcStack : 1,
               capMB > 0 ? (int64_t)capMB << 20 : defaultMemoryCap());
    vm.services.outOfSpace = raiseOutOfSpace;
    vm.services.outOfMemoryFatal = outOfMemory;
    initObjectTable();
    initInterpreter();
}

namespace {

// After an outermost line the machine and binding stacks are empty; grown
// far beyond their usual size (by a deep recursion), they are given back, so
// that the memory they held counts no more against the cap.
void trimStacks() {
    Machine& m = vm.machine;
    // Inner runs must keep the stacks, since the outer line still uses them. The test for 1 holds
    // because runLine calls this before leaveTopLevelRun.
    if (vm.session.RunDepth != 1) return;
    size_t slots = size_t(m.stackEnd - m.stackBase);
    // Only an empty stack of more than 65536 slots is given up; smaller ones are kept for the next
    // line.
    if (m.stackTop == m.stackBase && slots > (size_t(1) << 16)) {
        accountGrowth(-int64_t(slots * sizeof(MachineSlot)));
        MachineSlot* base = m.stackBase;
        m.stackBase = m.stackTop = m.stackEnd = nullptr;
        std::free(base);
    }
    if (m.bindings.empty() && m.bindings.capacity() > (size_t(1) << 14)) {
        accountGrowth(-int64_t(m.bindings.capacity() * sizeof(Binding)));
        // Swapping with a new vector frees the storage, where clear() would keep the capacity.
        std::vector<Binding>().swap(m.bindings);
    }
}

} // namespace

void enterTopLevelRun() {
    // A depth that had gone negative starts again at 1, so the outermost run is at depth 1.
    vm.session.RunDepth = vm.session.RunDepth + 1 > 0 ? vm.session.RunDepth + 1 : 1;
}

void leaveTopLevelRun() {
    vm.session.RunDepth = vm.session.RunDepth > 0 ? vm.session.RunDepth - 1 : 0;
    // A halt or pause belongs to the runs in progress: once none is left,
    // nothing is there to stop, and the next line runs in full.
    if (vm.session.RunDepth == 0) {
        vm.session.HaltPending = false;
        vm.session.PausePending = false;
    }
}

void settleHalt() {
    // An inner run leaves the halt pending for the lines around it.
    if (vm.session.RunDepth != 1 || !vm.session.HaltPending) return;
    // ciao's halt only stops code still running; an error already on its
    // way keeps its own message.
    if (throwing() || vm.session.ClosePending) vm.session.HaltPending = false;
    else poll(false);
}

void runLine(std::string_view text) {
    if (text.empty()) return;
    enterTopLevelRun();
    std::string buffer;
    buffer.reserve(text.size());
    bool backslash = false;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\\') {
            backslash = true;
            // A backslash at the very end has nothing to escape and is dropped.
            if (++i >= text.size()) break;
            c = (unsigned char)text[i];
            // The two characters \n stand for a line break, which is then stored in its escaped
            // form like any other escaped character.
            if (c == 'n') c = '\n';
            buffer.push_back((char)escapedCode(c));
        } else {
            buffer.push_back((char)c);
        }
    }
    fillReserve();
    assign(vm.top.topLevelLine, makeStringFrom(buffer, backslash ? BackslashedWord : StringWord));
    // The list is counted here because the run may drop other references to it; the count goes
    // back after the trees are removed.
    Node* list = ref(parseLine(vm.top.topLevelLine, true));
    vm.machine.valueExpectation = NoValueWanted;
    if (list && !throwing()) runInstructionLine(list);
    // The halt is settled before finishTopLevelRun, so that a throw it causes is still reported
    // and cleared with this line.
    settleHalt();
    finishTopLevelRun();
    assign(vm.top.topLevelLine, nullptr);
    if (list) untreeify(list);
    deref(list);
    // This must come before leaveTopLevelRun, while the depth still tells the outermost run from
    // an inner one.
    trimStacks();
    leaveTopLevelRun();
}

void runCommandLine(std::string_view typed) {
    if (!typed.empty()) {
        vm.frontEnd->echoLine(typed);
        if (vm.printer.dribbleStream) {
            printText(vm.printer.dribbleStream, typed);
            printChar(vm.printer.dribbleStream, '\n');
        }
        // Error code and counters start afresh for each typed line; runLine leaves them alone, so
        // lines run by other callers add to them.
        vm.errors.lastErrorCode = -1;
        vm.machine.callCount = 0;
        vm.machine.vectorCount = 0;
        vm.top.linesDrawn = 0;
        if (vm.session.StatusOpen) vm.frontEnd->refreshStatusCounters();
        runLine(typed);
    }
    // KeepFocus holds for one line only: it is cleared below even when the line was empty.
    if (!vm.session.KeepFocus) vm.frontEnd->restoreFocus();
    vm.session.KeepFocus = false;
}

void finishTopLevelRun() {
    if (vm.machine.StopState == Throwing) {
        // An uncaught throw ends in one of three ways: an error is printed, primolivello and
        // system end the run quietly, and another tag becomes a NoCatchTag error.
        if (compareWords(vm.machine.throwTag, sw::errore, true) == 0) {
            printError();
            vm.machine.StopState = Running;
        } else if (compareWords(vm.machine.throwTag, sw::primolivello, true) == 0 ||
                   compareWords(vm.machine.throwTag, sw::system, true) == 0) {
            // A throw to system that reaches the top level ends the run
            // silently, like primolivello, so that later lines run in full.
            vm.machine.StopState = Running;
        } else {
            // The tag is held because raising the new error may replace throwTag while the tag is
            // still its argument.
            Node* tag = ref(vm.machine.throwTag);
            // The old throw is ended first, so that the new error is not raised on top of one in
            // progress.
            vm.machine.StopState = Running;
            raiseError(NoCatchTag, tag);
            deref(tag);
            if (vm.machine.StopState == Throwing) printError();
            vm.machine.StopState = Running;
        }
        assign(vm.machine.throwTag, nullptr);
    }
    if (vm.machine.StopState == Stopping || vm.machine.StopState == Outputting) {
        printText(vm.printer.consoleOutput,
                  "Devi trovarti in una procedura per usare RIPORTA o STOP.\n");
        vm.machine.StopState = Running;
    }
    // A value left over from the run must not reach the next line.
    assign(vm.machine.outputValue, Unbound);
}

bool idleAction() {
    if (!vm.top.startupDone) {
        // Set before the services are called, so that an idle action reached from inside them does
        // not start them a second time.
        vm.top.startupDone = true;
        if (vm.session.PerspectiveAtStart && vm.services.perspectiveAtStart)
            vm.services.perspectiveAtStart();
        if (!vm.session.StartupLoadList.empty() && vm.services.startupLoad)
            vm.services.startupLoad(vm.session.StartupLoadList);
    }
    if (vm.services.runQueuedEvents) vm.services.runQueuedEvents();
    return vm.session.ClosePending;
}

} // namespace brivel
