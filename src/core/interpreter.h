// One interpreter's whole state, in one object.
//
// Everything an interpreter changes while it runs lives in the one
// Interpreter, `vm`: the cell store's counters, the object table, the
// machine's registers, the reader and the printer, errors, the top level and
// the state it shares with the front end, and, owned through pointers, the
// state of each layer above core (data, io, graphics, devices), whose types
// core only names. A fresh interpreter is made by newInterpreter (the
// composition root, src/root), which creates each layer's state and installs
// each layer's services; deleteInterpreter gives all of it back. Constant
// tables (the primitive rows, the character set's tables) are not state and
// stay where they are defined.
//
// Each struct is named after its subsystem, and its fields keep the names the
// rest of the code has always used for them, so that `vm.machine.StopState`
// reads as "the evaluator's StopState".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/node.h"

namespace brivel {

class FrontEnd;
class Sink;
class InputStream;
struct DataState;
struct IoState;
struct GraphicsState;
struct DeviceState;

// How a run is stopping: normal flow, stop, riporta, a throw in progress, or
// a macro's returned instructions about to be spliced.
enum StopStateValue : int {
    Running = 0,
    Stopping = 1,
    Outputting = 2,
    Throwing = 3,
    MacroReturning = 4
};

// Why the console is being read; chooses the caption of the input dialog.
enum InputModeValue : int { InputEntry = 0, InputDefine = 1, InputList = 2, InputPause = 3 };

struct CellBlock;

// What the code being run must leave behind: the machine's value
// expectation (vm.machine.valueExpectation holds one).
enum ValueExpectation : int {
    NoValueWanted = 0,      // instructions: a line, the body of a procedure called as a command
    ValueWanted = 1,        // an input, or the expression of riporta: a value must come
    OutputBody = 2,         // the body of a procedure whose output is wanted
    OptionalOutputBody = 3, // the body of a procedure whose output may be missing
    LoopBody = 4,           // the instructions of a loop
    ValueOptional = 5,      // a run-result, an error action, a catch, a template: a value may come
};

// The cell store: counters (read by nodi and the status window), the free
// list, the blocks, the reserve, the freeing stack and the accounting against
// the cap. Its destructor gives every block back.
struct Memory {
    // The marker that stands for no value and no output.
    Node* Unbound = nullptr;
    int64_t nodesInUse = 0;
    // The most cells in use since nodi last looked, as of the last freeing:
    // the count only falls when cells are freed, so the peak is noted there
    // (and by nodi, against the count it sees) rather than at every cell
    // taken.
    int64_t nodesPeak = 0;
    int64_t blocksAllocated = 0;
    Node* freeList = nullptr;
    CellBlock* blockList = nullptr;
    Node* reserveTank = nullptr;
    std::vector<Node*> freeingStack;
    // Small character blocks and array vectors given back, kept for reuse:
    // one list per size class (core/node.cpp), linked through their first
    // bytes.
    static constexpr int KeptClasses = 3;
    void* keptBlocks[KeptClasses] = {};
    int keptBlockCount[KeptClasses] = {};
    int64_t capBytes = INT64_MAX;
    int64_t usedBytes = 0;
    bool freeing = false;
    // Set once the cap was hit, until the reserve is refilled before the next
    // typed line: the unwinding may then go a little beyond the cap, so that
    // building the error message never fails in turn.
    bool overCap = false;
    // Tells this store from the ones before it, so that a charge taken from
    // an earlier interpreter is never given back to this one.
    uint64_t generation = 0;
    Memory();
    Memory(const Memory&) = delete;
    ~Memory();
};

// The object table: hash buckets of word objects, and the empty word.
struct ObjectTableState {
    static constexpr int Buckets = 1021;
    Node* objectTable[Buckets] = {};
    Node* EmptyWord = nullptr;
    // Counts every change of a procedure or of the flags, so that what is
    // derived from them knows when to look again.
    uint32_t procedureEpoch = 0;
    // Set for good once a name is marked stepped or stepping is switched on
    // for every procedure: until then no body line needs the step check.
    bool steppingSeen = false;
};

// A slot of the machine's stack: a saved register or a return label.
union MachineSlot {
    Node* node;
    intptr_t number;
};

// An entry of the binding stack: a variable (its case word, uncounted: the
// object table keeps it) and the value to put back (counted).
struct Binding {
    Node* word;
    Node* value;
};

// The evaluator's registers that outlive one run, its stacks and markers.
struct Machine {
    StopStateValue StopState = Running;
    Node* outputValue = nullptr;
    Node* throwTag = nullptr;
    Node* callName = nullptr;
    // The running and the caller procedure are case words (kept for good by
    // the object table) or nothing, and hold no counts; so does the pending
    // call's name and procedure (the word of a call tree, riporta or ri).
    Node* runningProcedure = nullptr;
    Node* callerProcedure = nullptr;
    // The running and the caller's line hold no counts: runningBody and
    // callerBody (counted) keep them, as the trees of the bodies they belong
    // to, or a frame that saved the four, or for a line run at top level its
    // own slot on the machine's stack (core/evaluator.cpp).
    Node* runningLine = nullptr;
    Node* callerLine = nullptr;
    Node* runningBody = nullptr;
    Node* callerBody = nullptr;
    int tailState = 0;
    ValueExpectation valueExpectation = NoValueWanted;
    int testResult = -1;
    bool testJustSet = false;
    // The call waiting for an input value, for error messages: its name, the
    // procedure running it and the line.
    Node* pendingCallName = nullptr;
    Node* pendingCallProcedure = nullptr;
    Node* pendingCallLine = nullptr;
    Node* silentCall = nullptr;
    Node* lastCall = nullptr;
    Node* templateInputs = nullptr;
    int32_t repeatCount = 0;
    int traceDepth = 0;
    int64_t callCount = 0;
    int64_t vectorCount = 0;
    // Counter of per bodies being read; cleared by a halt request.
    int definitionPending = 0;
    // The markers of call trees.
    Node* TreeMark = nullptr;
    Node* MissingInput = nullptr;
    size_t bindingMark = 0;
    // When not negative, the number of polls left before a halt is
    // requested: bounds the work of a run under test.
    int64_t pollBudget = -1;
    // The machine's stack: every label pops exactly what was pushed for it.
    MachineSlot* stackBase = nullptr;
    MachineSlot* stackTop = nullptr;
    MachineSlot* stackEnd = nullptr;
    std::vector<Binding> bindings;
    // When the window messages were last pumped (cheap clock, ms).
    int64_t lastPump = 0;
    // How deep the simple input trees nest (core/calltrees.h).
    static constexpr int MaxSimpleDepth = 4;
    // Procedures found fit for the plain entry (core/evaluator.cpp), by
    // their word object, while the procedure epoch stays what it was: the
    // formals, their count and the body.
    struct PlainEntry {
        const Node* object = nullptr;
        uint32_t epoch = 0;
        int count = 0;
        Node* formals = nullptr;
        Node* body = nullptr;
    };
    static constexpr int PlainEntries = 16;
    PlainEntry plainEntries[PlainEntries];
    bool plainEntriesHeld = false; // some entry was made since they were forgotten
    Machine() = default;
    Machine(const Machine&) = delete;
    ~Machine();
};

// The tree builder's state while it builds.
struct TreeBuilderState {
    bool undefinedSeen = false;
    int treeDepth = 0;
};

struct ReaderState {
    InputModeValue InputMode = InputEntry;
    // Initial size and growth step of the line buffer.
    size_t MaxPhysLine = 8192;
    InputStream* consoleStream = nullptr;
    InputStream* readStream = nullptr;
    InputStream* loadStream = nullptr;
    std::unique_ptr<InputStream> console;
    // Set when a pause abandoned a console read.
    bool readAbandoned = false;
    // The line buffer: allocated on first use, grown in steps of MaxPhysLine.
    char* lineBuffer = nullptr;
    size_t lineCapacity = 0;
    ReaderState() = default;
    ReaderState(const ReaderState&) = delete;
    ~ReaderState();
};

struct PrinterState {
    // The console: characters go to the front end and to the dribble file.
    Sink* consoleOutput = nullptr;
    // Where the printing primitives write; the console unless redirected.
    Sink* writeStream = nullptr;
    // The open dribble file, or null.
    Sink* dribbleStream = nullptr;
    // On while error messages are written and procedure texts listed or saved.
    bool printForReadback = false;
    std::unique_ptr<Sink> console;
};

struct ErrorState {
    // The message of the last error not yet shown: (code message procedure line).
    Node* pendingError = nullptr;
    // The code of the last error that ran the error action.
    int lastErrorCode = -1;
    // True when input is being read from the console or a step dialog is
    // shown, so that a pause entered now abandons that read.
    bool inputBlocked = false;
    // Set when a pause that interrupted a blocked read unwinds through it.
    bool abandonBlockedRead = false;
};

struct TopLevelState {
    // The line being run at top level.
    Node* topLevelLine = nullptr;
    bool startupDone = false;
    // Programs started by shell, reaped at the next shell.
    std::vector<int> startedPrograms;
    // Lines drawn since the typed line began (for the status window).
    int32_t linesDrawn = 0;
};

// The largest side of the drawing, in pixels (the memory of a picture grows
// with its square), and so of any picture made from it.
constexpr int MaxDrawingSide = 8192;

// The state the interpreter shares with its front end. Front ends read it;
// they change it only through the requests of core/session.h.
struct Session {
    int RunDepth = 0;
    bool HaltPending = false;
    bool PausePending = false;
    bool ClosePending = false;
    bool WorkspaceDirty = false;
    bool GlobalStep = false;
    bool GlobalTrace = false;
    bool EventsEnabled = true;
    bool StatusOpen = false;
    bool KeepFocus = false;
    double ZoomFactor = 1.0;
    int DrawingWidth = 1000;
    int DrawingHeight = 1000;
    bool ExpertMode = false, FitToWindow = false, WidthGiven = false, HeightGiven = false,
         PerspectiveAtStart = false;
    std::string StartupLoadList;
    std::string LibraryDir;
    std::string TempWorkspaceFile;
    std::string TempPictureFile;
    // Set when the console's input has ended for good: the terminal front
    // end's standard input reached its end, and every later line request is
    // cancelled.
    bool InputEnded = false;
};

// What core asks of the layers above it, installed by the composition root.
// Each may be left null: core then does without.
struct CoreServices {
    // Loads a procedure from the library for a word that names none.
    void (*autoload)(Node* word) = nullptr;
    // Runs the queued events (at idle moments) and drops them (on a halt).
    void (*runQueuedEvents)() = nullptr;
    void (*discardQueuedEvents)() = nullptr;
    // Stops the timers (the Alt button does).
    void (*stopTimers)() = nullptr;
    // The start-up loads of -L and the perspective of -P.
    void (*startupLoad)(const std::string& files) = nullptr;
    void (*perspectiveAtStart)() = nullptr;
    // Allocation failed even after the reserve: the fatal exit.
    void (*outOfMemoryFatal)() = nullptr;
    // The memory cap was first reached: raises "fuori spazio".
    void (*outOfSpace)() = nullptr;
    // A cell block was added (the status window shows the capacity).
    void (*capacityChanged)(int64_t cells) = nullptr;
};

struct Interpreter {
    Memory memory;
    ObjectTableState objects;
    Machine machine;
    TreeBuilderState builder;
    ReaderState reader;
    PrinterState printer;
    ErrorState errors;
    TopLevelState top;
    Session session;
    CoreServices services;
    // The installed front end.
    FrontEnd* frontEnd = nullptr;
    // The layers above core, created by the composition root.
    std::unique_ptr<DataState> data;
    std::unique_ptr<IoState> io;
    std::unique_ptr<GraphicsState> graphics;
    std::unique_ptr<DeviceState> devices;

    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;
};

// The interpreter. Its storage is static, so that reaching any field costs
// what a global would; newInterpreter makes it afresh.
extern Interpreter vm;

// The cell store's common case, inline: a cell taken from the free list,
// with its type set and its links empty, or null when the list is empty.
// Growth and the cap are core/node.cpp's (newNodeGrowing).
inline Node* takeFreeCell(uint16_t type) {
    Node* n = vm.memory.freeList;
    if (!n) [[unlikely]]
        return nullptr;
    unpoisonCell(n);
    vm.memory.freeList = n->cdr;
    n->type = type;
    n->refcount = 0;
    n->car = nullptr;
    n->cdr = nullptr;
    n->aux = nullptr;
    ++vm.memory.nodesInUse;
    return n;
}

inline Node* newNode(uint16_t type) {
    Node* n = takeFreeCell(type);
    return n ? n : newNodeGrowing(type);
}

} // namespace brivel
