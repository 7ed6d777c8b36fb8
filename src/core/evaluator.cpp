// The evaluator: one loop over explicit frames, labels as continuations.
#include "core/evaluator.h"
#include "core/interpreter.h"

#include <time.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <vector>

#include "core/calltrees.h"
#include "core/errors.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/procedure.h"
#include "core/reader.h"
#include "core/treebuilder.h"
#include "core/words.h"

namespace brivel {

Machine::~Machine() { std::free(this->stackBase); }

namespace {

[[gnu::noinline]] void growStack() {
    size_t used = vm.machine.stackTop - vm.machine.stackBase;
    size_t size = vm.machine.stackBase ? (vm.machine.stackEnd - vm.machine.stackBase) * 2 : 1024;
    accountGrowth(int64_t(size - (vm.machine.stackEnd - vm.machine.stackBase)) *
                  int64_t(sizeof(MachineSlot)));
    MachineSlot* fresh =
        static_cast<MachineSlot*>(std::realloc(vm.machine.stackBase, size * sizeof(MachineSlot)));
    if (!fresh) fatalExit("Logo: Memporia esaurita.\n");
    vm.machine.stackBase = fresh;
    vm.machine.stackTop = fresh + used;
    vm.machine.stackEnd = fresh + size;
}
// Makes room for n more slots and gives the first of them: a frame is
// written through it and the top moved past it once (the top and the end,
// stored in the interpreter, would be read again after every slot written).
inline MachineSlot* reserveSlots(ptrdiff_t n) {
    while (vm.machine.stackEnd - vm.machine.stackTop < n)
        growStack();
    return vm.machine.stackTop;
}
inline void pushNode(Node* n) {
    if (vm.machine.stackTop == vm.machine.stackEnd) growStack();
    (vm.machine.stackTop++)->node = ref(n);
}
inline void pushInt(intptr_t v) {
    if (vm.machine.stackTop == vm.machine.stackEnd) growStack();
    (vm.machine.stackTop++)->number = v;
}
inline intptr_t popInt() { return (--vm.machine.stackTop)->number; }
// Pops a saved node into a counted variable, transferring the stack's count.
inline void popInto(Node*& var) {
    Node* n = (--vm.machine.stackTop)->node;
    Node* old = var;
    var = n;
    deref(old);
}
// Saved and put back without counts: the procedure registers (running,
// caller, pending) and the pending call's name, which hold case words that
// the object table keeps for good, or nothing; and the running and the
// caller's line, which the bodies' trees saved beside them keep.
inline void pushWord(Node* n) {
    if (vm.machine.stackTop == vm.machine.stackEnd) growStack();
    (vm.machine.stackTop++)->node = n;
}
inline void popWord(Node*& var) { var = (--vm.machine.stackTop)->node; }
inline void dropNode() { deref((--vm.machine.stackTop)->node); }
// Pushes a node whose count the caller hands over.
inline void pushOwned(Node* n) {
    if (vm.machine.stackTop == vm.machine.stackEnd) growStack();
    (vm.machine.stackTop++)->node = n;
}
// Positions on the machine's stack are indices: the stack moves as it grows.
inline size_t stackIndex() { return size_t(vm.machine.stackTop - vm.machine.stackBase); }
inline Node* stackNode(size_t i) { return vm.machine.stackBase[i].node; }
// Drops the counted nodes above a position.
inline void dropTo(size_t index) {
    while (stackIndex() > index)
        dropNode();
}
// Takes the counted node of a stack slot into a counted variable.
inline void takeInto(Node*& var, MachineSlot& slot) {
    Node* old = var;
    var = slot.node;
    deref(old);
}
// The state DispatchExpr saves under a call's input values, and the frame a
// macro's call puts under them.
constexpr int InputStateSlots = 8;
// The most an input that calls a procedure saves, with its label.
constexpr int InputFrameSlots = 11;
constexpr int MacroFrameSlots = 3;
// Saves and restores the pending call.
inline void pushPendingCall() {
    pushWord(vm.machine.pendingCallName);
    pushWord(vm.machine.pendingCallProcedure);
    pushNode(vm.machine.pendingCallLine);
}
inline void popPendingCall() {
    popInto(vm.machine.pendingCallLine);
    popWord(vm.machine.pendingCallProcedure);
    popWord(vm.machine.pendingCallName);
}
inline void setPendingCall(Node* name, Node* procedure, Node* line) {
    assert(!name || nodeType(name) == CaseWord);
    assert(!procedure || procedure == Unbound || nodeType(procedure) == CaseWord);
    vm.machine.pendingCallName = name;
    vm.machine.pendingCallProcedure = procedure;
    assign(vm.machine.pendingCallLine, line);
}

// What inlineDone gives when a macro's one instruction is to run next in
// sequenceLoop, and what inlineInstruction gives for an instruction that
// needs its frame (never labels of the machine: a label fetched may be
// Done).
constexpr int SplicedInstruction = -1;
constexpr int NeedsFrame = -2;
// What they give when the next instruction of the list runs at once: the run
// goes on, no value is left and instructions remain.
constexpr int NextInstruction = -3;

// Internal labels of the machine (beyond the numbered ones).
enum : int {
    SequenceLoop = 100,
    DispatchExpr,
    InputLoop,
    ApplyCall,
    BindFormals,
    RunBody,
    RepeatIteration,
    InstructionDone,
    AccumulateCalledInput,
};

// Host milliseconds from a cheap clock.
int64_t coarseMillis() {
    timespec ts;
#ifdef CLOCK_MONOTONIC_COARSE
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
#else
    clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void writeBlanks(Sink* s, int n) {
    for (int i = 0; i < n; ++i)
        printChar(s, ' ');
}

// Shows the step dialog for a line; cancel ends global stepping or halts.
void stepDialog(Node* line) {
    char buffer[256];
    StringSink sink(buffer, sizeof buffer);
    printListContents(&sink, line);
    bool wasBlocked = vm.errors.inputBlocked;
    vm.errors.inputBlocked = true;
    Answer a = vm.frontEnd->messageBox("Passo singolo", buffer, Buttons::OkCancel);
    vm.errors.inputBlocked = wasBlocked;
    if (a == Answer::Cancel) {
        if (vm.session.GlobalStep) vm.session.GlobalStep = false;
        else raiseError(Halted);
    }
}

// The saved value's count goes back to the variable with it.
inline void putBackBindings(size_t mark) {
    std::vector<Binding>& bindings = vm.machine.bindings;
    while (bindings.size() > mark) {
        Binding b = bindings.back();
        bindings.pop_back();
        moveValue(b.word, b.value);
    }
}

} // namespace

void InputSlots::pushAll() {
    MachineSlot* s = reserveSlots(count_);
    for (int i = 0; i < count_; ++i)
        s[i].node = slots_[i];
    vm.machine.stackTop = s + count_;
    count_ = 0;
}

void bindVariable(Node* word) {
    size_t capacity = vm.machine.bindings.capacity();
    vm.machine.bindings.push_back({word, ref(valueOf(word))});
    if (vm.machine.bindings.capacity() != capacity)
        accountGrowth(int64_t(vm.machine.bindings.capacity() - capacity) *
                      int64_t(sizeof(Binding)));
}

void restoreBindings(size_t mark) { putBackBindings(mark); }

bool notLocal(Node* word, size_t frameTop) {
    Node* obj = wordObject(word);
    for (size_t i = vm.machine.bindingMark; i < frameTop && i < vm.machine.bindings.size(); ++i)
        if (wordObject(vm.machine.bindings[i].word) == obj) return false;
    return true;
}

void forgetPlainEntries() {
    if (!vm.machine.plainEntriesHeld) return;
    vm.machine.plainEntriesHeld = false;
    // An entry whose object is no word object's is never found.
    for (Machine::PlainEntry& e : vm.machine.plainEntries)
        e.object = nullptr;
}

Node* makeContinuation(int label, Node* payload) {
    Node* c = newNode(Continuation);
    c->label = label;
    c->cdr = ref(payload);
    return c;
}

namespace {
// Counts the pumping polls: the clock is read every 16th.
unsigned pollCount = 0;
} // namespace

bool poll(bool pump) {
    if (vm.machine.pollBudget >= 0 && --vm.machine.pollBudget < 0) vm.session.HaltPending = true;
    // Messages are pumped when 10 ms have passed since the last time.
    if (pump && vm.session.EventsEnabled && vm.frontEnd && (++pollCount & 15) == 0) {
        int64_t now = coarseMillis();
        if (now - vm.machine.lastPump >= 10) {
            vm.machine.lastPump = now;
            vm.frontEnd->pumpMessages();
        }
    }
    if (vm.session.HaltPending) {
        vm.session.HaltPending = false;
        vm.machine.definitionPending = 0;
        if (vm.services.discardQueuedEvents) vm.services.discardQueuedEvents();
        raiseError(Halted);
        return true;
    }
    if (vm.session.PausePending) {
        vm.session.PausePending = false;
        pauseLoop();
    }
    return false;
}

// poll(true) as the evaluator makes it at every call and repetition: the
// common case, with nothing pending and no clock to read, stays inline.
inline bool pollPumping() {
    if (vm.machine.pollBudget < 0 && !vm.session.HaltPending && !vm.session.PausePending) {
        if (!vm.session.EventsEnabled || !vm.frontEnd) return false;
        if (((pollCount + 1) & 15) != 0) {
            ++pollCount;
            return false;
        }
    }
    return poll(true);
}

// True when pollPumping would only count (nothing pending, no budget, no
// clock to read); countQuietPoll then counts as it would.
inline bool pollQuiet() {
    return vm.machine.pollBudget < 0 && !vm.session.HaltPending && !vm.session.PausePending &&
           (!vm.session.EventsEnabled || !vm.frontEnd || ((pollCount + 1) & 15) != 0);
}
inline void countQuietPoll() {
    if (vm.session.EventsEnabled && vm.frontEnd) ++pollCount;
}

void runInstructionLine(Node* list) {
    ref(list);
    evaluate(list, BeginLine);
    deref(list);
}

Node* runErrorAction(Node* list) {
    ValueExpectation saved = vm.machine.valueExpectation;
    vm.machine.valueExpectation = ValueOptional;
    ref(list);
    Node* v = evaluate(list, BeginSequence);
    deref(list);
    vm.machine.valueExpectation = saved;
    return v;
}

namespace {

// The registers of one run of the machine. The node registers are counted,
// but for rest.
struct Registers {
    Node* expr = nullptr;  // the tree or instruction list being evaluated
    Node* value = Unbound; // the value of the last evaluation
    Node* proc = nullptr;  // the procedure being applied
    // The input values of the call being made lie on the machine's stack from
    // inputBase up (to inputEnd once they are all there); nextActual is the
    // next one a formal takes.
    size_t inputBase = 0;
    size_t inputEnd = 0;
    size_t nextActual = 0;
    // The instructions, or input trees, still to run: uncounted, inside what
    // owner keeps (the trees of the list or body whose instructions run) or
    // what expr keeps (the call whose inputs run), or, once saved with them,
    // what a frame below keeps.
    Node* rest = nullptr;
    Node* owner = nullptr;      // keeps the trees that rest walks
    Node* catchTag = nullptr;   // the tag of the innermost running catch
    Node* formals = nullptr;    // formals still to bind
    Node* body = nullptr;       // the lines of the procedure being entered
    Node* repeatList = nullptr; // the list of the innermost running repeat
    size_t frameTop = 0;        // the binding stack's top when the call's frame began
    bool tracing = false;       // the procedure being entered is traced
    int32_t repeatLeft = 0;     // repetitions left of the innermost repeat
    // The count of the loop enclosing the one being set up or finished, when
    // that loop runs in this same run.
    bool outerValid = false;
    int32_t outerCount = 0;
};

// One run of the machine: its registers, the state it puts back when it
// ends, and one short step per label, each giving the label to go to next.
class Run {
public:
    Run(Node* list, int start);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    // Done: puts back the state saved at entry and hands over the value.
    Node* done();
    // The steps, one per label (core/evaluator.h and the internal labels
    // above); each returns the label to go to next.
    int beginLine();
    int endLine();
    int beginSequence();
    int sequenceLoop();
    int sequenceContinue();
    int instructionDone();
    int dispatchExpr();
    [[gnu::always_inline]] inline int inputLoop();
    // called: the input called a procedure, whose frame put back the
    // running procedure and lines.
    [[gnu::always_inline]] inline int accumulateInput(bool called);
    int applyCall();
    int bindFormals();
    int defaultInputDone();
    int runBody();
    int traceExit();
    int macroReturn();
    int beginApply();
    int templateDone();
    int beginRunResult();
    int runResultDone();
    int beginRepeat();
    int repeatIteration();
    int repeatContinue();
    int repeatAgain();
    int nextRepetition();
    int loopListEnd();
    int repeatEnd(bool finished);
    int beginCatch();
    int catchDone();

private:
    void setValueReg(Node* v) { assign(reg.value, v); }
    // The value of the primitive in proc called on the values from values up
    // to the stack's top, which then falls to top: the values leave the
    // machine's stack, which a handler that runs Logo code may move.
    void callPrimitive(MachineSlot* values, MachineSlot* top) {
        InputSlots args;
        for (MachineSlot* v = values; v < vm.machine.stackTop; ++v)
            args.adopt(v->node);
        vm.machine.stackTop = top;
        setValueReg(callOnSlots(reg.proc, args));
    }
    // Sets the value register to a node whose count the caller hands over.
    void takeValue(Node* v) {
        Node* old = reg.value;
        reg.value = v;
        deref(old);
    }
    // Puts back the caller's name, whose count was moved aside, releasing
    // the register's count on the name it holds now.
    static void putBackCallName(Node* outerName) {
        Node* called = vm.machine.callName;
        vm.machine.callName = outerName;
        deref(called);
    }
    int fetch() { return (int)popInt(); }
    // The running and the caller's line hold no counts: what keeps them is
    // the tree of the body each belongs to, held by runningBody and
    // callerBody (or the line's own slot, for a line run at top level), or a
    // frame that saved them with the lines.
    static void saveBodies(MachineSlot* s) {
        s[0].node = vm.machine.runningBody;
        s[1].node = vm.machine.callerBody;
        vm.machine.runningBody = nullptr;
        vm.machine.callerBody = nullptr;
    }
    static void restoreBodies(MachineSlot* s) {
        takeInto(vm.machine.runningBody, s[0]);
        takeInto(vm.machine.callerBody, s[1]);
    }
    // A procedure's body begins: the running line becomes the caller's, and
    // what keeps it moves with it; keeper (counted) keeps the body's lines.
    static void enterBody(Node* keeper) {
        Node* old = vm.machine.callerBody;
        vm.machine.callerBody = vm.machine.runningBody;
        vm.machine.runningBody = keeper;
        deref(old);
    }
    // Runs a list of instruction trees from its first, kept by owner while
    // they run: the tree of a list or a body (its aux), or a list of trees.
    void runTrees(Node* keeper, Node* first) {
        if (reg.owner != keeper) assign(reg.owner, keeper);
        reg.rest = first;
    }
    void saveInstruction();
    int inlineInstruction(int facts);
    int inlineDone();
    int goingOn(bool more);
    void spliceMacroOutput();
    bool tailEpilogue();
    // Starts binding a user procedure's formals (reg.proc) to the input
    // values, with the trace line's beginning when it is traced.
    // polled: the call's poll is made already.
    int enterProcedure(Node* name, bool traced, bool polled = false);
    // input: the call is an input, whose frame inputLoop has just begun.
    [[gnu::always_inline]] inline int callOnSimpleInputs(Node* word, bool input);
    [[gnu::noinline]] int inputCallOnSimpleInputs(Node* word) {
        return callOnSimpleInputs(word, true);
    }
    [[gnu::always_inline]] inline int enterPlainCall(InputSlots& args, bool input);
    bool bindPlainFormals(Node* formals);
    // applica: what to apply (a word, procedure text, a template) to a list.
    [[gnu::noinline]] int apply(Node* what, Node* inputs);
    // Drops the input values of the call being made.
    void dropInputs() { dropTo(reg.inputBase); }
    // Puts a list's elements on the machine's stack as the input values.
    void pushListInputs(Node* list) {
        reg.inputBase = stackIndex();
        for (Node* c = list; isListCell(c); c = c->cdr)
            pushNode(c->car);
    }

    Registers reg;
    // The plain entry made the poll of the call that goes on to ApplyCall.
    bool callPolled = false;
    // The state of the machine at entry, put back at Done.
    size_t savedMark;
    Node* savedLine;
    Node* savedCallerLine;
    Node* savedBody;
    Node* savedCallerBody;
    Node* savedCallName;
    Node* savedProcedure;
    Node* savedCaller;
    int savedTail;
    int savedTest;
};

Run::Run(Node* list, int start) {
    savedMark = vm.machine.bindingMark;
    savedLine = vm.machine.runningLine;
    savedCallerLine = vm.machine.callerLine;
    savedBody = ref(vm.machine.runningBody);
    savedCallerBody = ref(vm.machine.callerBody);
    vm.machine.bindingMark = bindingTop();
    savedCallName = ref(vm.machine.callName);
    savedProcedure = vm.machine.runningProcedure;
    savedCaller = vm.machine.callerProcedure;
    savedTail = vm.machine.tailState;
    savedTest = vm.machine.testResult;
    ref(reg.value);
    pushInt(Done);
    if (start == BeginLine || start == BeginSequence) assign(reg.expr, list);
    if (start == BeginApply || start == BeginRunResult || start == BeginRepeat ||
        start == BeginCatch)
        setValueReg(list);
}

Node* Run::done() {
    vm.machine.tailState = savedTail;
    vm.machine.testResult = savedTest;
    assign(vm.machine.callName, savedCallName);
    deref(savedCallName);
    vm.machine.runningProcedure = savedProcedure;
    vm.machine.callerProcedure = savedCaller;
    unbindTo(vm.machine.bindingMark);
    vm.machine.runningLine = savedLine;
    vm.machine.callerLine = savedCallerLine;
    assign(vm.machine.runningBody, savedBody);
    deref(savedBody);
    assign(vm.machine.callerBody, savedCallerBody);
    deref(savedCallerBody);
    vm.machine.bindingMark = savedMark;
    for (Node* n :
         {reg.expr, reg.proc, reg.owner, reg.catchTag, reg.formals, reg.body, reg.repeatList})
        deref(n);
    return unref(reg.value);
}

// Saves the state of an out-of-tail-position evaluation.

// The slots saveInstruction pushes under its label, in order.
enum : int {
    SavedRest,
    SavedOwner,
    SavedCallName,
    SavedTestResult,
    SavedExpectation,
    SavedRunning,
    SavedCaller,
    SavedRunningLine,
    SavedCallerLine,
    SavedRunningBody,
    SavedCallerBody,
    SavedMark,
    SavedSlots,
};

void Run::saveInstruction() {
    MachineSlot* s = reserveSlots(SavedSlots + 1);
    // The owner's count moves to the frame, which keeps what rest points into.
    s[SavedRest].node = reg.rest;
    s[SavedOwner].node = reg.owner;
    reg.owner = nullptr;
    s[SavedCallName].node = ref(vm.machine.callName);
    s[SavedTestResult].number = vm.machine.testResult;
    s[SavedExpectation].number = vm.machine.valueExpectation;
    s[SavedRunning].node = vm.machine.runningProcedure;
    s[SavedCaller].node = vm.machine.callerProcedure;
    s[SavedRunningLine].node = vm.machine.runningLine;
    s[SavedCallerLine].node = vm.machine.callerLine;
    saveBodies(s + SavedRunningBody);
    s[SavedMark].number = (intptr_t)vm.machine.bindingMark;
    s[SavedSlots].number = SequenceContinue;
    vm.machine.stackTop = s + SavedSlots + 1;
    vm.machine.bindingMark = bindingTop();
    vm.machine.tailState = 0;
}

// After an instruction that left no value and the run going on: the next
// instruction, the loop's next repetition or instructionDone (at the end of
// the list).
[[gnu::always_inline]] inline int Run::goingOn(bool more) {
    if (vm.machine.valueExpectation == LoopBody) return more ? NextInstruction : loopListEnd();
    if (!more) return InstructionDone;
    if (vm.machine.valueExpectation < LoopBody) assign(vm.machine.outputValue, Unbound);
    return NextInstruction;
}

// A macro primitive's output for the inputs, wanted as a value; se's and
// sealtrimenti's choice made here when they can.
[[gnu::noinline]] Node* macroOutput(Handler h, InputSlots& args) {
    Node* list;
    if ((h == ifHandler || h == ifElseHandler) && plainChoice(args.args(), list)) return list;
    ValueExpectation outerExpectation = vm.machine.valueExpectation;
    vm.machine.valueExpectation = ValueWanted;
    Node* r = h(args.args());
    vm.machine.valueExpectation = outerExpectation;
    return r;
}

// An ordinary primitive called on simple inputs, out of tail position, runs
// here without a machine frame: it changes none of the state that the frame
// would save, but for the bindings it restores below. A macro primitive (se,
// sealtrimenti...) likewise, when it hands back a list: the list's
// instructions are spliced in as the frame would. Returns the label to go
// to, or NeedsFrame.

int Run::inlineInstruction(int facts) {
    bool macro = callKind(facts) == MacroCall;
    if (!macro && callKind(facts) != PlainCall) return NeedsFrame;
    if (!(facts & InputsSimple)) return NeedsFrame;
    // The register's count on the caller's name moves to outerName while the
    // instruction runs (it keeps a procedure text that applica runs alive).
    Node* outerName = vm.machine.callName;
    size_t outerMark = vm.machine.bindingMark;
    vm.machine.bindingMark = bindingTop();
    vm.machine.tailState = 0;
    Node* word = car(reg.expr);
    vm.machine.callName = ref(word);
    Node* r = Unbound;
    {
        InputSlots args;
        if (simpleInputs(reg.expr, args)) {
            countCall();
            Handler h = procedureOf(word)->handler;
            r = macro ? macroOutput(h, args) : h(args.args());
        }
        ref(r);
    }
    unbindTo(vm.machine.bindingMark);
    if (!macro && r == Unbound && !throwing() && vm.machine.StopState == Running) {
        // No value and the run going on (the usual instruction): where the
        // run goes next is known here, without inlineDone's checks.
        // The value register holds nothing on the way in (sequenceLoop
        // takes an instruction only then) and the handler cannot reach it.
        assert(reg.value == Unbound);
        deref(r);
        vm.machine.bindingMark = outerMark;
        vm.machine.testJustSet = false;
        putBackCallName(outerName);
        return goingOn(reg.rest != nullptr && reg.rest != Unbound);
    }
    int next = InstructionDone;
    if (macro && !throwing()) {
        // A list whose tree is current (se's usual case): its one
        // instruction runs next in place, and the empty list, with
        // instructions after it, runs nothing, without the value register
        // and the macro's return state that inlineDone would read back.
        bool more = reg.rest != nullptr && reg.rest != Unbound;
        Node* one = nullptr;
        bool loopEnd = false;
        if (!r) {
            // At the end of a loop's list, the next repetition.
            loopEnd = !more && vm.machine.valueExpectation == LoopBody;
            next = more ? NextInstruction : loopEnd ? SequenceLoop : InstructionDone;
        } else if (treeCurrent(r)) {
            Node* trees = cdr(r->aux);
            if (trees && trees->type == Cons && !trees->cdr) {
                one = trees->car;
                next = SplicedInstruction;
            }
        }
        if (next != InstructionDone) {
            // What the macro's return state would have left: the run going on.
            vm.machine.StopState = Running;
            if (one) {
                assign(reg.expr, one);
                if (!more) reg.rest = nullptr;
            }
            deref(r);
            vm.machine.bindingMark = outerMark;
            vm.machine.testJustSet = false;
            putBackCallName(outerName);
            return loopEnd ? loopListEnd() : next;
        }
    }
    if (macro && !throwing() && nodeType(r) == Continuation) {
        // A loop or catch: build the frames the full path has and let
        // the continuation run from there.
        vm.machine.bindingMark = outerMark;
        putBackCallName(outerName);
        saveInstruction();
        assign(vm.machine.callName, word);
        pushInt(vm.machine.valueExpectation);
        pushInt(vm.machine.tailState);
        vm.machine.valueExpectation = ValueWanted;
        takeValue(r);
        return MacroReturn;
    }
    if (macro) {
        while (!isList(r) && !throwing())
            r = reref(r, raiseError(BadMacroOutput, r));
        if (throwing()) {
            r = reref(r, Unbound);
        } else {
            // The empty list (se's false case) has no tree to build.
            if (r && !treeCurrent(r)) makeTree(r);
            // An error found while the list is analysed stops the line.
            Node* trees = Unbound;
            if (!throwing()) {
                vm.machine.StopState = MacroReturning;
                trees = nodeType(r) == Tree ? cdr(r->aux) : nullptr;
            }
            r = reref(r, trees);
        }
    }
    takeValue(r);
    vm.machine.bindingMark = outerMark;
    vm.machine.testJustSet = false; // a verifica's result stays in force
    putBackCallName(outerName);
    return next;
}

// The shared ending of constructs that may stand in tail position: a stop or
// riporta inside them ends the enclosing procedure. True when the label must
// fetch at once.

bool Run::tailEpilogue() {
    if (vm.machine.valueExpectation < LoopBody && vm.machine.tailState != 0) {
        if (vm.machine.StopState == Stopping || vm.machine.StopState == Running)
            assign(vm.machine.outputValue, Unbound);
        if (vm.machine.StopState == Outputting || vm.machine.StopState == Stopping) {
            vm.machine.StopState = Running;
            setValueReg(vm.machine.outputValue);
            if (reg.value != Unbound && vm.machine.valueExpectation < OutputBody) {
                raiseError(UnusedValueAtEnd, reg.value);
                setValueReg(Unbound);
            }
            return true;
        }
    }
    return false;
}

int Run::beginLine() {
    // expr holds the line.
    pushNode(reg.expr);
    // The line is kept by its slot below EndLine.
    vm.machine.runningLine = reg.expr;
    pushInt(EndLine);
    return BeginSequence;
}

int Run::endLine() {
    if (reg.value != Unbound && !throwing()) raiseError(UnusedValue, reg.value);
    setValueReg(nullptr);
    dropNode();
    return fetch();
}

int Run::beginSequence() {
    Node* l = reg.expr;
    makeTree(l);
    if (nodeType(l) != Tree) {
        setValueReg(Unbound);
        return fetch();
    }
    runTrees(l->aux, cdr(l->aux));
    setValueReg(Unbound);
    return SequenceLoop;
}

int Run::sequenceLoop() {
    // Instructions run inline go on to the next one here; a macro's one
    // instruction, already in expr, runs next without being spliced in.
    // After an instruction run inline that leaves the run going on with
    // instructions still to run, the next one is taken at once.
    bool spliced = false;
    for (;;) {
        if (spliced) {
            spliced = false;
        } else {
            if (vm.machine.StopState != Running || reg.value != Unbound || reg.rest == nullptr ||
                reg.rest == Unbound) {
                return fetch();
            }
        nextInstruction:
            Node* cell = reg.rest;
            if (nodeType(cell) == BodyLine) {
                vm.machine.runningLine = cell->aux;
                if (vm.objects.steppingSeen &&
                    (vm.session.GlobalStep ||
                     (vm.machine.runningProcedure && isWord(vm.machine.runningProcedure) &&
                      (flagsOf(vm.machine.runningProcedure) & ProcStepped)))) {
                    if (reg.tracing)
                        writeBlanks(vm.printer.consoleOutput, vm.machine.traceDepth - 1);
                    stepDialog(vm.machine.runningLine);
                    if (throwing()) {
                        return fetch();
                    }
                    cell = reg.rest;
                }
            }
            assign(reg.expr, cell->car);
            reg.rest = cell->cdr;
        }
        int facts = callFacts(reg.expr);
        int kind = callKind(facts);
        if (kind == OutputCall || kind == StopCall || kind == OptionalOutputCall) {
            Node* tailWord = reg.expr->car;
            bool inProcedure = vm.machine.runningProcedure != nullptr;
            if (kind == OutputCall) {
                setPendingCall(tailWord, vm.machine.runningProcedure, vm.machine.runningLine);
                assign(vm.machine.silentCall, nullptr);
                if (vm.machine.valueExpectation == OutputBody ||
                    vm.machine.valueExpectation == OptionalOutputBody) {
                    vm.machine.valueExpectation = ValueWanted;
                    assign(reg.expr, car(cdr(reg.expr)));
                    vm.machine.tailState = 1;
                    // A tail call entered in place runs its body here.
                    int next = dispatchExpr();
                    if (next == SequenceLoop) continue;
                    return next;
                }
                if (!inProcedure) {
                    raiseError(OnlyInsideProcedure, tailWord);
                    setValueReg(Unbound);
                    return fetch();
                }
                if (vm.machine.valueExpectation < LoopBody) {
                    vm.machine.valueExpectation = ValueWanted;
                    reg.rest = nullptr;
                    assign(reg.expr, car(cdr(reg.expr)));
                    saveInstruction();
                    return DispatchExpr;
                }
                // In a loop or a run-result, riporta is an ordinary instruction.
            } else if (kind == StopCall) {
                if (!inProcedure) {
                    raiseError(OnlyInsideProcedure, tailWord);
                    setValueReg(Unbound);
                    return fetch();
                }
                if (vm.machine.valueExpectation == NoValueWanted ||
                    vm.machine.valueExpectation == OptionalOutputBody) {
                    setValueReg(Unbound);
                    return fetch();
                }
                if (vm.machine.valueExpectation < LoopBody) {
                    assign(vm.machine.silentCall, vm.machine.callName);
                    setValueReg(Unbound);
                    return fetch();
                }
            } else {
                // .seriporta: its input in tail position, a value optional.
                assign(reg.expr, car(cdr(reg.expr)));
                vm.machine.valueExpectation = ValueOptional;
                vm.machine.tailState = 1;
                return DispatchExpr;
            }
        }
        // An ordinary instruction.
        bool outOfTail = false;
        if (reg.rest == nullptr) {
            if (vm.machine.valueExpectation == OutputBody ||
                vm.machine.valueExpectation == LoopBody) {
                assign(vm.machine.silentCall, vm.machine.callName);
                reg.rest = Unbound;
                outOfTail = true;
            } else {
                vm.machine.tailState = 1;
            }
        } else if (reg.rest != Unbound && callKind(callFacts(reg.rest->car)) == StopCall) {
            if ((vm.machine.valueExpectation == NoValueWanted ||
                 vm.machine.valueExpectation == OptionalOutputBody) &&
                vm.machine.runningProcedure) {
                vm.machine.tailState = 1;
            } else if (vm.machine.valueExpectation == LoopBody ||
                       vm.machine.valueExpectation == ValueOptional) {
                outOfTail = true;
            } else {
                assign(vm.machine.silentCall, vm.machine.callName);
                vm.machine.tailState = 1;
            }
        } else {
            outOfTail = true;
        }
        if (outOfTail) {
            int next = inlineInstruction(facts);
            if (next == InstructionDone) next = inlineDone();
            if (next == NextInstruction) goto nextInstruction;
            spliced = next == SplicedInstruction;
            if (next == SequenceLoop || spliced) continue;
            if (next != NeedsFrame) return next;
            saveInstruction();
            return DispatchExpr;
        }
        // In tail position: a call entered in place runs its body here.
        int next = dispatchExpr();
        if (next == SequenceLoop) continue;
        return next;
    }
}

// After an instruction run inline, what instructionDone does in its common
// cases: NextInstruction to go on with the next instruction in
// sequenceLoop's own loop (the instruction gave no value, or was a macro
// whose list is spliced in), SplicedInstruction for a macro's one
// instruction put in expr, the label fetched at the end of a loop's list,
// and InstructionDone for everything else.
int Run::inlineDone() {
    if (throwing()) return InstructionDone;
    bool more = reg.rest != nullptr && reg.rest != Unbound;
    if (vm.machine.StopState == MacroReturning) {
        Node* trees = reg.value;
        if (nodeType(trees) == Cons && !trees->cdr) {
            // One instruction (se's usual list): it runs where a copy
            // spliced in front of what remains would stand. (A body's line
            // marks where a line begins: it goes the long way.)
            assign(reg.expr, trees->car);
            if (!more) reg.rest = nullptr;
            setValueReg(Unbound);
            vm.machine.StopState = Running;
            return SplicedInstruction;
        }
        if (!more) return InstructionDone;
        if (!trees) {
            // The empty list (se's false case): nothing to splice in.
            setValueReg(Unbound);
            vm.machine.StopState = Running;
            return NextInstruction;
        }
        spliceMacroOutput();
        return NextInstruction;
    }
    if (vm.machine.StopState != Running || reg.value != Unbound) return InstructionDone;
    return goingOn(more);
}

int Run::sequenceContinue() {
    unbindTo(vm.machine.bindingMark);
    MachineSlot* s = vm.machine.stackTop - SavedSlots;
    vm.machine.stackTop = s;
    vm.machine.bindingMark = (size_t)s[SavedMark].number;
    vm.machine.callerLine = s[SavedCallerLine].node;
    vm.machine.runningLine = s[SavedRunningLine].node;
    restoreBodies(s + SavedRunningBody);
    vm.machine.callerProcedure = s[SavedCaller].node;
    vm.machine.runningProcedure = s[SavedRunning].node;
    vm.machine.valueExpectation = ValueExpectation(s[SavedExpectation].number);
    if (vm.machine.testJustSet) vm.machine.testJustSet = false;
    else vm.machine.testResult = (int)s[SavedTestResult].number;
    takeInto(vm.machine.callName, s[SavedCallName]);
    takeInto(reg.owner, s[SavedOwner]);
    reg.rest = s[SavedRest].node;
    return instructionDone();
}

// Splices the macro's instructions (the value) in front of what remains.
void Run::spliceMacroOutput() {
    Node* spliced = reg.value;
    ref(spliced);
    setValueReg(Unbound);
    vm.machine.StopState = Running;
    if (reg.rest != Unbound && reg.rest != nullptr && spliced) {
        // Copy the macro's tree list and link the remaining
        // instructions after it.
        Node* head = nullptr;
        Node** tail = &head;
        for (Node* t = spliced; t; t = t->cdr) {
            Node* c = cons(t->car, nullptr);
            c->refcount = 1;
            *tail = c;
            tail = &c->cdr;
        }
        *tail = ref(reg.rest);
        head->refcount = 0;
        runTrees(head, head);
    } else if (spliced) {
        runTrees(spliced, spliced);
    }
    deref(spliced);
}

int Run::instructionDone() {
    if (vm.machine.StopState == MacroReturning) {
        spliceMacroOutput();
        if (reg.rest == nullptr || reg.rest == Unbound) {
            return fetch();
        }
        return SequenceLoop;
    }
    if (vm.machine.valueExpectation < LoopBody) {
        if (vm.machine.StopState == Stopping || vm.machine.StopState == Running)
            assign(vm.machine.outputValue, Unbound);
        if (vm.machine.StopState == Outputting || vm.machine.StopState == Stopping) {
            vm.machine.StopState = Running;
            setValueReg(vm.machine.outputValue);
            if (!throwing()) {
                if (reg.value != Unbound && vm.machine.valueExpectation < OutputBody) {
                    assign(vm.machine.silentCall, sw::riporta);
                    raiseError(DidntOutput, sw::riporta);
                } else if (reg.value == Unbound && vm.machine.valueExpectation == ValueWanted) {
                    assign(vm.machine.silentCall, sw::stop);
                    raiseError(DidntOutput, sw::riporta);
                }
            }
            return fetch();
        }
    }
    if (reg.value != Unbound) {
        bool last = reg.rest == nullptr || reg.rest == Unbound;
        if (!throwing()) raiseError(last ? UnusedValueAtEnd : UnusedValue, reg.value);
        setValueReg(Unbound);
    }
    if (throwing()) {
        return sequenceLoop();
    }
    if (reg.rest != nullptr && reg.rest != Unbound) {
        return sequenceLoop();
    }
    if (vm.machine.valueExpectation != LoopBody) raiseError(DidntOutput);
    return fetch();
}

// A call (in expr, its word the call's name) whose inputs are all simple:
// the inputs computed into host-side slots, then an ordinary primitive
// called on them, or a user procedure entered in place, or the values
// pushed for ApplyCall.
int Run::callOnSimpleInputs(Node* word, bool input) {
    InputSlots args;
    if (!simpleInputs(reg.expr, args)) {
        setValueReg(Unbound);
        return fetch();
    }
    // The inputs may have changed a procedure: the facts are looked at
    // again.
    if (callKind(callFacts(reg.expr)) == PlainCall) {
        // What ApplyCall does for an ordinary primitive.
        countCall();
        setValueReg(callOnSlots(procedureOf(word), args));
        return fetch();
    }
    if (int next = enterPlainCall(args, input); next != NeedsFrame) return next;
    args.pushAll();
    return ApplyCall;
}

int Run::dispatchExpr() {
    uint16_t t = nodeType(reg.expr);
    if (t == QuotedWord) {
        setValueReg(reg.expr->car);
        return fetch();
    } else if (t == ColonWord) {
        Node* word = caseWordOf(reg.expr->car);
        setValueReg(valueOf(word));
        while (reg.value == Unbound && !throwing())
            setValueReg(raiseError(NoValue, word));
        return fetch();
    } else if (t == Array) {
        Node* copy = makeArray(reg.expr->size);
        if (copy != Unbound) {
            copy->origin = reg.expr->origin;
            for (int32_t i = 0; i < reg.expr->size; ++i)
                copy->items[i] = ref(reg.expr->items[i]);
        }
        setValueReg(copy);
        return fetch();
    } else if ((t & ListBit) && reg.expr != vm.machine.MissingInput && reg.expr) {
        Node* word = car(reg.expr);
        int facts = callFacts(reg.expr);
        if (vm.machine.tailState == 1 && callKind(facts) == UserMacroCall) {
            reg.rest = nullptr;
            saveInstruction();
        }
        assign(vm.machine.callName, word);
        reg.inputBase = stackIndex();
        if (!cdr(reg.expr)) return ApplyCall;
        if (facts & InputsSimple) return callOnSimpleInputs(word, false);
        reg.rest = cdr(reg.expr);
        MachineSlot* frame = reserveSlots(InputStateSlots);
        frame[0].number = vm.machine.tailState;
        frame[1].number = (intptr_t)vm.machine.bindingMark;
        frame[2].number = vm.machine.valueExpectation;
        frame[3].number = vm.machine.testResult;
        frame[4].node = vm.machine.pendingCallName;
        frame[5].node = vm.machine.pendingCallProcedure;
        frame[6].node = ref(vm.machine.pendingCallLine);
        frame[7].node = ref(vm.machine.silentCall);
        vm.machine.stackTop = frame + InputStateSlots;
        reg.inputBase = stackIndex();
        return InputLoop;
    } else {
        setValueReg(reg.expr);
        return fetch();
    }
}

int Run::inputLoop() {
    Node* tree = car(reg.rest);
    bool missing = reg.rest && tree == vm.machine.MissingInput;
    if (missing && !throwing()) raiseError(NotEnoughInputs, vm.machine.callName);
    if (!reg.rest || missing || throwing()) {
        // After the inputs: the state saved under them is put back, and
        // they move down over it.
        MachineSlot* values = vm.machine.stackBase + reg.inputBase;
        MachineSlot* frame = values - InputStateSlots;
        size_t count = stackIndex() - reg.inputBase;
        vm.machine.tailState = (int)frame[0].number;
        vm.machine.bindingMark = (size_t)frame[1].number;
        vm.machine.valueExpectation = ValueExpectation(frame[2].number);
        vm.machine.testResult = (int)frame[3].number;
        vm.machine.pendingCallName = frame[4].node;
        vm.machine.pendingCallProcedure = frame[5].node;
        takeInto(vm.machine.pendingCallLine, frame[6]);
        takeInto(vm.machine.silentCall, frame[7]);
        reg.inputBase -= InputStateSlots;
        if (!throwing() && !missing) {
            // An ordinary primitive (the usual case: + over two calls)
            // takes its values from where they lie, as applyCall would
            // after moving them down over the frame.
            Node* word = vm.machine.callName;
            Node* proc = procedureOf(word);
            if (proc != Unbound && isPrimitive(proc) && !(flagsOf(word) & ProcMacro)) {
                countCall();
                assign(reg.proc, proc);
                callPrimitive(values, frame);
                return fetch();
            }
        }
        std::copy(values, values + count, frame);
        vm.machine.stackTop = frame + count;
        // A call short of inputs is never applied, even when an error
        // action let the run go on after the error.
        if (throwing() || missing) {
            dropInputs();
            setValueReg(Unbound);
            return fetch();
        }
        return ApplyCall;
    }
    // A simple input (a call of an ordinary primitive on simple
    // inputs) runs here and saves nothing on the machine's stack.
    int facts = callFacts(tree);
    if ((nodeType(tree) & ListBit) && (!tree || factHeight(facts) >= 0)) {
        InputSlots one;
        if (simpleValue(reg.rest, one)) one.pushAll();
        reg.rest = cdr(reg.rest);
        return InputLoop;
    }
    // Constants and variables with a value need none of the saving
    // that evaluating a call requires.
    if (!(nodeType(tree) & ListBit)) {
        Node* v = nullptr;
        uint16_t tt = nodeType(tree);
        if (tt == QuotedWord) v = tree->car;
        else if (tt == ColonWord) v = valueOf(caseWordOf(tree->car));
        else if (tt != Array) v = tree;
        if (v && v != Unbound) {
            assign(vm.machine.lastCall, vm.machine.callName);
            pushNode(v);
            reg.rest = cdr(reg.rest);
            return InputLoop;
        }
    }
    // Only a user procedure (reached directly, or through a macro's
    // list) changes the running procedure and line; a call of an
    // ordinary primitive leaves them alone, so they need no saving.
    // A call on simple inputs (fib :n - 1) goes straight to them; the
    // frame takes over the register's count on the caller's name.
    bool direct = (nodeType(tree) & ListBit) && tree && (facts & InputsSimple) && cdr(tree) &&
                  tree != vm.machine.MissingInput;
    {
        bool keeps = !(nodeType(tree) & ListBit) || (facts & KeepsRunning);
        MachineSlot* s = reserveSlots(InputFrameSlots);
        s[0].number = (intptr_t)reg.inputBase;
        s[1].node = reg.rest;
        s[2].node = direct ? vm.machine.callName : ref(vm.machine.callName);
        // The call's tree, which keeps the input trees that rest points
        // into, with the register's count.
        s[3].node = reg.expr;
        if (!keeps) {
            s[4].node = vm.machine.runningProcedure;
            s[5].node = vm.machine.callerProcedure;
            s[6].node = vm.machine.runningLine;
            s[7].node = vm.machine.callerLine;
            saveBodies(s + 8);
            s += 6;
        }
        s[4].number = keeps ? int(AccumulateInput) : int(AccumulateCalledInput);
        vm.machine.stackTop = s + 5;
    }
    vm.machine.bindingMark = bindingTop();
    vm.machine.tailState = -1;
    vm.machine.valueExpectation = ValueWanted;
    setPendingCall(vm.machine.callName, vm.machine.runningProcedure, vm.machine.runningLine);
    assign(vm.machine.silentCall, nullptr);
    reg.expr = ref(tree);
    if (direct) {
        Node* word = car(tree);
        vm.machine.callName = ref(word);
        reg.inputBase = stackIndex();
        return inputCallOnSimpleInputs(word);
    }
    return dispatchExpr();
}

int Run::accumulateInput(bool called) {
    // The bindings of the input's call (usually one or two) go back inline.
    putBackBindings(vm.machine.bindingMark);
    MachineSlot* s = vm.machine.stackTop;
    if (called) {
        s -= 6;
        restoreBodies(s + 4);
        vm.machine.callerLine = s[3].node;
        vm.machine.runningLine = s[2].node;
        vm.machine.callerProcedure = s[1].node;
        vm.machine.runningProcedure = s[0].node;
    }
    s -= 4;
    vm.machine.stackTop = s;
    // The name of the input's call becomes the last call, with the
    // register's count on it.
    Node* last = vm.machine.lastCall;
    vm.machine.lastCall = vm.machine.callName;
    vm.machine.callName = s[2].node;
    deref(last);
    takeInto(reg.expr, s[3]);
    reg.rest = s[1].node;
    reg.inputBase = (size_t)s[0].number;
    while (!throwing() && reg.value == Unbound)
        setValueReg(raiseError(DidntOutput));
    // The value goes to the machine's stack with the register's count:
    // whatever comes next sets the register before reading it.
    pushOwned(reg.value);
    reg.value = Unbound;
    reg.rest = cdr(reg.rest);
    return InputLoop;
}

static inline size_t plainEntrySlot(const Node* object) {
    return (uintptr_t(object) >> 5) & (Machine::PlainEntries - 1);
}
static const Machine::PlainEntry* findPlainEntry(Node* word);
// The plain entry's facts about the procedure of a case word, or nothing.
static inline const Machine::PlainEntry* plainEntryOf(Node* word) {
    const Node* object = wordObject(word);
    const Machine::PlainEntry& e = vm.machine.plainEntries[plainEntrySlot(object)];
    if (e.object == object && e.epoch == vm.objects.procedureEpoch) return &e;
    return findPlainEntry(word);
}

// The plain entry's facts when a call of the word on count values may take
// it: no trace on, the body's tree current, one value for each formal.
static inline const Machine::PlainEntry* plainEntryFor(Node* word, int count) {
    if (nodeType(word) != CaseWord || vm.session.GlobalTrace) return nullptr;
    const Machine::PlainEntry* entry = plainEntryOf(word);
    if (!entry || !treeCurrent(entry->body) || entry->count != count) return nullptr;
    return entry;
}

// Binds the formal in a position of the call's frame, unless the frame
// has it already. Bindings of this frame below frameTop are there only in a
// tail call; a procedure calling itself finds its formals there in their
// order.
inline void bindPlainFormal(Node* name, size_t position, size_t frameTop) {
    size_t mark = vm.machine.bindingMark;
    bool frameBound = mark < frameTop;
    std::vector<Binding>& bindings = vm.machine.bindings;
    size_t same = mark + position;
    bool bound = frameBound && same < frameTop && bindings[same].word == name;
    if (!bound && (!frameBound || notLocal(name, frameTop))) {
        if (bindings.size() < bindings.capacity()) bindings.push_back({name, ref(valueOf(name))});
        else bindVariable(name);
    }
}

// Whether the procedure of a case word is fit for the plain entry: a user
// procedure, no macro and not traced, whose formals are plain words, none of
// them stepped, and whose body is not empty. Every change of a procedure or
// of a flag moves the procedure epoch, so what was found stays true while the
// epoch does; only the body's tree (rebuilt on its own) is looked at again.
[[gnu::noinline]] static const Machine::PlainEntry* findPlainEntry(Node* word) {
    Node* proc = procedureOf(word);
    if (proc == Unbound || isPrimitive(proc) || (flagsOf(word) & (ProcMacro | ProcTraced)))
        return nullptr;
    Node* text = car(proc);
    Node* body = cdr(text);
    if (!body) return nullptr;
    int count = 0;
    for (Node* f = car(text); f; f = f->cdr, ++count)
        if (f->type != Cons || nodeType(f->car) != CaseWord || (flagsOf(f->car) & ValueStepped))
            return nullptr;
    const Node* object = wordObject(word);
    Machine::PlainEntry& e = vm.machine.plainEntries[plainEntrySlot(object)];
    e = {object, vm.objects.procedureEpoch, count, car(text), body};
    vm.machine.plainEntriesHeld = true;
    return &e;
}

// The common call of a user procedure on simple inputs, from the input
// values straight to its body's first line: what applyCall, enterProcedure,
// bindPlainFormals and runBody do for a procedure that is no macro and not
// traced, whose formals are plain words, one for each value and none of
// them stepped, whose body's tree is built and current (what the procedure
// is fit for is kept under the procedure epoch: plainEntryOf). The call's
// poll is made here; when it does more than count (the clock read, messages pumped,
// a budget, a halt or a pause), which may run Logo code, the procedure is
// looked at again after it. Nothing that runs Logo code comes between that
// and taking the body's trees. NeedsFrame for any other call, which goes the
// long way with nothing done but the poll, if it was made (callPolled).
int Run::enterPlainCall(InputSlots& args, bool input) {
    Node* word = vm.machine.callName;
    const Machine::PlainEntry* entry = plainEntryFor(word, args.size());
    if (!entry) return NeedsFrame;
    if (pollQuiet()) {
        countQuietPoll();
    } else {
        callPolled = true;
        poll(true);
        if (throwing() || !(entry = plainEntryFor(word, args.size()))) return NeedsFrame;
        callPolled = false;
    }
    Node* body = entry->body;
    int count = entry->count;
    countCall();
    reg.tracing = false;
    // The procedure itself is not kept: its body's tree, which owner keeps
    // from here, keeps what the body runs and its lines.
    // As bindPlainFormals binds, with the values' counts moved from the
    // slots to the variables.
    size_t frameTop = bindingTop();
    Node** values = args.topSlots(count);
    std::vector<Binding>& bindings = vm.machine.bindings;
    if (input && vm.machine.bindingMark >= frameTop &&
        bindings.capacity() - bindings.size() >= size_t(count)) {
        // An input's call, in a frame of its own with room for every
        // binding: each binding takes over the count on the value it saves
        // (the other calls' code is kept as it was: GCC lays out the tail
        // calls' path worse with this loop in it).
        size_t i = 0;
        for (Node* f = entry->formals; f; f = f->cdr, ++i) {
            Node* cell = f->car->aux->cdr;
            bindings.push_back({f->car, cell->car});
            cell->car = values[i];
            values[i] = nullptr;
        }
    } else {
        size_t i = 0;
        for (Node* f = entry->formals; f; f = f->cdr, ++i) {
            Node* name = f->car;
            bindPlainFormal(name, i, frameTop);
            moveValue(name, values[i]);
            values[i] = nullptr;
        }
    }
    assign(reg.value, Unbound);
    // The binding stack's growth may have hit the memory cap.
    if (throwing()) return fetch();
    vm.machine.callerProcedure = vm.machine.runningProcedure;
    vm.machine.runningProcedure = word;
    vm.machine.callerLine = vm.machine.runningLine;
    vm.machine.runningLine = nullptr;
    enterBody(ref(body->aux));
    runTrees(body->aux, cdr(body->aux));
    vm.machine.StopState = Running;
    assign(vm.machine.outputValue, Unbound);
    // What the body's end wants, for what the call's value was wanted as.
    static_assert(ValueOptional == 5, "one entry for each expectation");
    static constexpr ValueExpectation bodyExpectation[] = {
        NoValueWanted, OutputBody, NoValueWanted, NoValueWanted, NoValueWanted, OptionalOutputBody};
    vm.machine.valueExpectation = bodyExpectation[vm.machine.valueExpectation];
    return SequenceLoop;
}

int Run::applyCall() {
    countCall();
    // The plain entry may have made this call's poll before it gave way.
    bool polled = callPolled;
    callPolled = false;
    Node* word = vm.machine.callName;
    assign(reg.proc, procedureOf(word));
    if (flagsOf(word) & ProcMacro) {
        // The macro's return frame goes under the input values.
        size_t count = stackIndex() - reg.inputBase;
        for (int i = 0; i < MacroFrameSlots; ++i)
            pushInt(0);
        MachineSlot* values = vm.machine.stackBase + reg.inputBase;
        std::copy_backward(values, values + count, values + count + MacroFrameSlots);
        values[0].number = vm.machine.valueExpectation;
        values[1].number = vm.machine.tailState;
        values[2].number = MacroReturn;
        reg.inputBase += MacroFrameSlots;
        vm.machine.valueExpectation = ValueWanted;
    }
    if (reg.proc == Unbound) {
        dropInputs();
        if (vm.machine.runningProcedure && isWord(vm.machine.runningProcedure))
            untreeifyProcedure(vm.machine.runningProcedure);
        if (!throwing()) setValueReg(raiseError(DontKnowHow, word));
        return fetch();
    }
    if (isPrimitive(reg.proc)) {
        if (!throwing()) {
            MachineSlot* values = vm.machine.stackBase + reg.inputBase;
            callPrimitive(values, values);
        } else {
            dropInputs();
            setValueReg(Unbound);
        }
        return fetch();
    }
    // A user procedure.
    return enterProcedure(
        word, vm.session.GlobalTrace || (!isList(word) && (flagsOf(word) & ProcTraced)), polled);
}

int Run::enterProcedure(Node* name, bool traced, bool polled) {
    // The one poll of a procedure call: a halt found here is raised now and
    // ends the call at RunBody, after the formals are bound.
    if (!polled) pollPumping();
    reg.tracing = traced;
    if (reg.tracing) {
        writeBlanks(vm.printer.writeStream, vm.machine.traceDepth);
        ++vm.machine.traceDepth;
        printFormatted(vm.printer.writeStream, "( %s ", name);
    }
    Node* formals = car(car(reg.proc));
    reg.inputEnd = stackIndex();
    reg.frameTop = bindingTop();
    if (!reg.tracing && bindPlainFormals(formals)) return runBody();
    assign(reg.formals, formals);
    reg.nextActual = reg.inputBase;
    return bindFormals();
}

// Formals that are all plain words, one for each input value given (no
// defaults, no rest input, the usual case), are bound in one loop; each
// value's count moves from the machine's stack to the variable. False, with
// nothing bound, for any other formals.
bool Run::bindPlainFormals(Node* formals) {
    size_t given = reg.inputEnd - reg.inputBase;
    size_t count = 0;
    for (Node* f = formals; f; f = f->cdr, ++count)
        if (f->type != Cons || nodeType(f->car) != CaseWord) return false;
    if (count != given) return false;
    size_t i = reg.inputBase;
    for (Node* f = formals; f; f = f->cdr, ++i) {
        Node* name = f->car;
        bindPlainFormal(name, i - reg.inputBase, reg.frameTop);
        if (flagsOf(name) & ValueStepped) raiseError(ShadowWarning, name);
        Node* value = stackNode(i);
        vm.machine.stackBase[i].node = nullptr;
        moveValue(name, value);
    }
    vm.machine.stackTop = vm.machine.stackBase + reg.inputBase;
    return true;
}

int Run::bindFormals() {
    bool suspended = false;
    while (isListCell(reg.formals) && !suspended) {
        Node* f = car(reg.formals);
        if (nodeType(f) == IntegerWord) break;
        bool given = reg.nextActual < reg.inputEnd;
        Node* input = given ? stackNode(reg.nextActual) : Unbound;
        if (reg.tracing && given) {
            Node* q = maybeQuote(input);
            printValue(vm.printer.writeStream, q);
            freeIfUnowned(q);
            printChar(vm.printer.writeStream, ' ');
        }
        if (isWord(f)) {
            Node* name = caseWordOf(f);
            if (notLocal(name, reg.frameTop)) bindVariable(name);
            if (flagsOf(name) & ValueStepped) raiseError(ShadowWarning, name);
            setValue(name, input);
        } else {
            Node* name = intern(car(f));
            if (notLocal(name, reg.frameTop)) bindVariable(name);
            if (flagsOf(name) & ValueStepped) raiseError(ShadowWarning, name);
            if (!cdr(f)) {
                // The rest of the inputs, as a list.
                Node* restList = nullptr;
                for (size_t i = reg.inputEnd; i > reg.nextActual; --i)
                    restList = cons(stackNode(i - 1), restList);
                setValue(name, restList);
                reg.nextActual = reg.inputEnd;
                assign(reg.formals, nullptr);
                break;
            }
            if (given) {
                setValue(name, input);
            } else {
                // Run the default expression; DefaultInputDone resumes here.
                pushNode(vm.machine.callName);
                pushInt((intptr_t)vm.machine.bindingMark);
                pushWord(vm.machine.runningProcedure);
                pushWord(vm.machine.callerProcedure);
                pushWord(vm.machine.runningLine);
                pushWord(vm.machine.callerLine);
                saveBodies(reserveSlots(2));
                vm.machine.stackTop += 2;
                pushNode(vm.machine.silentCall);
                pushPendingCall();
                pushInt(vm.machine.testResult);
                pushInt(vm.machine.valueExpectation);
                pushNode(reg.formals);
                pushInt((intptr_t)reg.inputBase);
                pushInt((intptr_t)reg.inputEnd);
                pushNode(reg.proc);
                pushInt((intptr_t)reg.frameTop);
                pushInt(reg.tracing);
                vm.machine.bindingMark = bindingTop();
                vm.machine.tailState = -1;
                vm.machine.valueExpectation = ValueWanted;
                pushInt(DefaultInputDone);
                assign(reg.expr, cdr(f));
                suspended = true;
                break;
            }
        }
        assign(reg.formals, cdr(reg.formals));
        if (given) ++reg.nextActual;
    }
    if (suspended) return BeginSequence;
    // Every formal is bound: the input values are done with.
    dropInputs();
    return runBody();
}

int Run::defaultInputDone() {
    unbindTo(vm.machine.bindingMark);
    reg.tracing = popInt();
    reg.frameTop = (size_t)popInt();
    popInto(reg.proc);
    reg.inputEnd = (size_t)popInt();
    reg.inputBase = (size_t)popInt();
    popInto(reg.formals);
    vm.machine.valueExpectation = ValueExpectation(popInt());
    vm.machine.testResult = (int)popInt();
    popPendingCall();
    popInto(vm.machine.silentCall);
    vm.machine.stackTop -= 2;
    restoreBodies(vm.machine.stackTop);
    popWord(vm.machine.callerLine);
    popWord(vm.machine.runningLine);
    popWord(vm.machine.callerProcedure);
    popWord(vm.machine.runningProcedure);
    vm.machine.bindingMark = (size_t)popInt();
    popInto(vm.machine.callName);
    setValue(intern(car(car(reg.formals))), reg.value);
    setValueReg(Unbound);
    reg.nextActual = reg.inputEnd;
    assign(reg.formals, cdr(reg.formals));
    return BindFormals;
}

int Run::runBody() {
    if (throwing()) {
        if (reg.tracing) --vm.machine.traceDepth;
        setValueReg(Unbound);
        return fetch();
    }
    Node* word = vm.machine.callName;
    reg.tracing = vm.session.GlobalTrace || (!isList(word) && (flagsOf(word) & ProcTraced));
    if (reg.tracing) {
        if (!throwing()) printChar(vm.printer.writeStream, ')');
        printNewline(vm.printer.writeStream);
        pushNode(word);
        pushInt(TraceExit);
    }
    setValueReg(Unbound);
    vm.machine.callerProcedure = vm.machine.runningProcedure;
    if (!isList(word)) {
        assert(nodeType(word) == CaseWord);
        vm.machine.runningProcedure = word;
    }
    vm.machine.callerLine = vm.machine.runningLine;
    vm.machine.runningLine = nullptr;
    assign(reg.body, cdr(car(reg.proc)));
    // While the tree is built, the line being read is kept by the body.
    enterBody(ref(reg.body));
    if (!reg.body) {
        return fetch();
    }
    if (!treeCurrent(reg.body)) makeBodyTree(reg.body);
    if (nodeType(reg.body) != Tree) {
        return fetch();
    }
    assign(vm.machine.runningBody, reg.body->aux);
    runTrees(reg.body->aux, cdr(reg.body->aux));
    if (!throwing()) vm.machine.StopState = Running;
    assign(vm.machine.outputValue, Unbound);
    vm.machine.valueExpectation = vm.machine.valueExpectation == ValueWanted ? OutputBody
                                  : vm.machine.valueExpectation == ValueOptional
                                      ? OptionalOutputBody
                                      : NoValueWanted;
    return sequenceLoop();
}

int Run::traceExit() {
    popInto(vm.machine.callName);
    --vm.machine.traceDepth;
    if (!throwing()) {
        writeBlanks(vm.printer.writeStream, vm.machine.traceDepth);
        printValue(vm.printer.writeStream, vm.machine.callName);
        if (reg.value == Unbound) {
            printText(vm.printer.writeStream, " ferma\n");
        } else {
            Node* q = maybeQuote(reg.value);
            printFormatted(vm.printer.writeStream, " riporta %s\n", q);
            freeIfUnowned(q);
        }
    }
    return fetch();
}

int Run::macroReturn() {
    vm.machine.tailState = (int)popInt();
    vm.machine.valueExpectation = ValueExpectation(popInt());
    while (!isList(reg.value) && !throwing())
        setValueReg(raiseError(BadMacroOutput, reg.value));
    if (throwing()) {
        setValueReg(Unbound);
        return fetch();
    }
    if (nodeType(reg.value) == Continuation) {
        int next = (int)reg.value->label;
        setValueReg(reg.value->cdr);
        return next;
    }
    if (vm.machine.tailState == 0) {
        Node* l = reg.value;
        ref(l);
        makeTree(l);
        if (throwing()) {
            setValueReg(Unbound); // an error in the list stops the line
        } else {
            vm.machine.StopState = MacroReturning;
            setValueReg(nodeType(l) == Tree ? cdr(l->aux) : nullptr);
        }
        deref(l);
        return fetch();
    }
    assign(reg.expr, reg.value);
    return BeginSequence;
}

int Run::beginApply() {
    // value = (procedure inputs)
    Node* payload = reg.value;
    ref(payload);
    Node* procCell = payload;
    Node* inputsCell = cdr(payload);
    while (isArray(car(procCell)) && !throwing()) {
        Node* r = raiseError(ApplyBadInput, car(procCell));
        if (r == Unbound) break;
        setCar(procCell, r);
    }
    while (!throwing() && !isList(car(inputsCell))) {
        Node* r = raiseError(ApplyBadInput, car(inputsCell));
        if (r == Unbound) break;
        setCar(inputsCell, r);
    }
    // Both are held while they are used: the payload goes now.
    Node* what = ref(car(procCell));
    Node* inputs = ref(car(inputsCell));
    deref(payload);
    setValueReg(Unbound);
    int next = apply(what, inputs);
    deref(inputs);
    deref(what);
    return next;
}

int Run::apply(Node* what, Node* inputs) {
    if (!throwing()) {
        // A list made circular, or given a word for a tail, in place
        // is no list of inputs: a primitive would walk it for ever.
        Node* end = inputs;
        for (int64_t i = listLength(inputs); i > 0; --i)
            end = cdr(end);
        if (end) raiseError(ApplyBadInput, inputs);
    }
    if (throwing() || what == nullptr) {
        return fetch();
    }
    if (isList(what) && isList(car(what)) && cdr(what)) {
        if (isList(car(cdr(what)))) {
            // Procedure text: formals, then lines.
            Node* p = procedureFromText(what);
            if (throwing() || p == Unbound) {
                freeIfUnowned(p);
                return fetch();
            }
            assign(reg.proc, p);
            assign(vm.machine.callName, what);
            pushListInputs(inputs);
            return enterProcedure(what, vm.session.GlobalTrace);
        }
        // Formals, then an expression: locals of the running frame.
        size_t top = bindingTop();
        Node* in = inputs;
        for (Node* f = car(what); isListCell(f); f = cdr(f)) {
            Node* name = intern(car(f));
            if (name == Unbound) continue;
            if (notLocal(name, top)) bindVariable(name);
            setValue(name, isListCell(in) ? car(in) : Unbound);
            if (isListCell(in)) in = cdr(in);
        }
        vm.machine.bindingMark = bindingTop();
        Node* exprList = cdr(what);
        if (vm.machine.tailState == 0) {
            Node* l = exprList;
            makeTree(l);
            if (throwing()) {
                setValueReg(Unbound);
            } else {
                vm.machine.StopState = MacroReturning;
                setValueReg(nodeType(l) == Tree ? cdr(l->aux) : nullptr);
            }
            return fetch();
        }
        assign(reg.expr, exprList);
        return BeginSequence;
    }
    if (isList(what)) {
        // A template: ? reads its inputs.
        pushNode(vm.machine.templateInputs);
        assign(vm.machine.templateInputs, inputs);
        makeTree(what);
        if (nodeType(what) != Tree) {
            popInto(vm.machine.templateInputs);
            return fetch();
        }
        pushPendingCall();
        pushNode(vm.machine.silentCall);
        pushInt(vm.machine.valueExpectation);
        pushInt(vm.machine.tailState);
        pushInt(TemplateDone);
        vm.machine.valueExpectation = ValueOptional;
        runTrees(what->aux, cdr(what->aux));
        return SequenceLoop;
    }
    // A word naming a procedure.
    Node* word = intern(what);
    if (word == Unbound) {
        return fetch();
    }
    assign(vm.machine.callName, word);
    if (procedureOf(word) == Unbound && vm.services.autoload && word != vm.objects.EmptyWord)
        vm.services.autoload(word);
    while (procedureOf(word) == Unbound && !throwing()) {
        Node* r = raiseError(DontKnowHowFatal, word);
        if (r == Unbound) break;
    }
    // Still nothing to apply (an error action let the run go on).
    if (throwing() || procedureOf(word) == Unbound) {
        return fetch();
    }
    Node* p = procedureOf(word);
    int minIn, maxIn;
    if (isPrimitive(p)) {
        if (primDefaultInputs(p) < 0) {
            raiseError(DontKnowHowFatal, word);
            return fetch();
        }
        minIn = primMinInputs(p);
        maxIn = primMaxInputs(p);
    } else {
        minIn = procedureMinInputs(p);
        maxIn = procedureMaxInputs(p);
    }
    int64_t count = listLength(inputs);
    if (count < minIn) {
        raiseError(NotEnoughInputs, word);
        return fetch();
    }
    if (maxIn >= 0 && count > maxIn) {
        raiseError(TooMuchInParens);
        return fetch();
    }
    assign(reg.proc, Unbound);
    pushListInputs(inputs);
    return ApplyCall;
}

int Run::templateDone() {
    vm.machine.tailState = (int)popInt();
    vm.machine.valueExpectation = ValueExpectation(popInt());
    popInto(vm.machine.silentCall);
    popPendingCall();
    tailEpilogue();
    popInto(vm.machine.templateInputs);
    return fetch();
}

int Run::beginRunResult() {
    pushInt(vm.machine.valueExpectation);
    pushInt(RunResultDone);
    vm.machine.valueExpectation = ValueOptional;
    assign(reg.expr, reg.value);
    return BeginSequence;
}

int Run::runResultDone() {
    vm.machine.valueExpectation = ValueExpectation(popInt());
    if (reg.value == Unbound) setValueReg(nullptr);
    else setValueReg(cons(reg.value, nullptr));
    return fetch();
}

// A running ripeti keeps one frame under the label of each repetition: the
// enclosing loop's registers (its repetitions left, its list, the count
// that loop's end puts back), this loop's count, and the value expectation
// and tail state every repetition starts from. A repetition pushes only its
// label.
enum : int {
    RepeatOuterLeft,
    RepeatOuterList,
    RepeatOuterValid,
    RepeatOuterCount,
    RepeatCount,
    RepeatExpectation,
    RepeatTail,
    RepeatFrameSlots,
};

int Run::beginRepeat() {
    // value = (count . list)
    pushInt(reg.repeatLeft);
    pushOwned(reg.repeatList); // the register's count moves to the frame
    pushInt(reg.outerValid);
    pushInt(reg.outerCount);
    pushInt(1);
    pushInt(vm.machine.valueExpectation);
    pushInt(vm.machine.tailState);
    reg.repeatLeft = car(reg.value) ? car(reg.value)->intValue : 0;
    reg.repeatList = ref(cdr(reg.value));
    vm.machine.repeatCount = 1;
    return repeatIteration();
}

int Run::repeatIteration() {
    setValueReg(Unbound);
    int next = nextRepetition();
    return next == SequenceLoop ? sequenceLoop() : next;
}

// Starts the next repetition, or ends the loop when none is left: gives
// SequenceLoop when the list's instructions are in rest, ready to run (the
// repetition's label is pushed), else the label to go to.
int Run::nextRepetition() {
    if (reg.repeatLeft == 0) return repeatEnd(true);
    // A loop nested in this repetition puts this loop's count back at its end.
    reg.outerValid = true;
    reg.outerCount = vm.machine.repeatCount;
    vm.machine.valueExpectation = LoopBody;
    pushInt(RepeatContinue);
    Node* list = reg.repeatList;
    if (!treeCurrent(list)) {
        assign(reg.expr, list);
        return BeginSequence;
    }
    runTrees(list->aux, cdr(list->aux));
    return SequenceLoop;
}

int Run::repeatContinue() {
    int next = repeatAgain();
    return next == SequenceLoop ? sequenceLoop() : next;
}

// After a repetition's list (its label fetched): the loop's state put back,
// the count moved on, the poll, and the next repetition started as
// nextRepetition starts it.
int Run::repeatAgain() {
    if (reg.value != Unbound && !throwing()) raiseError(UnusedValue, reg.value);
    MachineSlot* frame = vm.machine.stackTop - RepeatFrameSlots;
    vm.machine.tailState = (int)frame[RepeatTail].number;
    vm.machine.valueExpectation = ValueExpectation(frame[RepeatExpectation].number);
    vm.machine.repeatCount = (int32_t)frame[RepeatCount].number;
    if (vm.machine.StopState == Running) {
        // What tailEpilogue does while the run goes on (the usual case).
        if (vm.machine.valueExpectation < LoopBody && vm.machine.tailState != 0)
            assign(vm.machine.outputValue, Unbound);
    } else if (tailEpilogue()) {
        return repeatEnd(false);
    }
    if (reg.repeatLeft > 0) {
        --reg.repeatLeft;
        ++vm.machine.repeatCount;
    }
    pollPumping();
    if (vm.machine.StopState == Running) {
        // The poll may have run Logo code that moved the stack.
        vm.machine.stackTop[RepeatCount - RepeatFrameSlots].number = vm.machine.repeatCount;
        setValueReg(Unbound);
        return nextRepetition();
    }
    setValueReg(Unbound);
    return repeatEnd(false);
}

// The end of a loop's list reached in sequenceLoop: a repetition's label
// goes on to the next repetition in place (SequenceLoop), any other is
// the label to go to.
int Run::loopListEnd() {
    int label = fetch();
    return label == RepeatContinue ? repeatAgain() : label;
}

// Ends a ripeti, its frame dropped and the enclosing loop's registers put
// back. A loop that ran all its repetitions puts back the enclosing loop's
// count, when that loop runs in this same run; one left early keeps its own.
int Run::repeatEnd(bool finished) {
    MachineSlot* frame = vm.machine.stackTop - RepeatFrameSlots;
    reg.outerValid = frame[RepeatOuterValid].number != 0;
    reg.outerCount = (int32_t)frame[RepeatOuterCount].number;
    if (finished && reg.outerValid) vm.machine.repeatCount = reg.outerCount;
    reg.repeatLeft = (int32_t)frame[RepeatOuterLeft].number;
    takeInto(reg.repeatList, frame[RepeatOuterList]);
    vm.machine.stackTop = frame;
    return fetch();
}

int Run::beginCatch() {
    // value = (tag . list)
    assign(reg.catchTag, car(reg.value));
    Node* l = cdr(reg.value);
    ref(l);
    if (compareWords(reg.catchTag, sw::errore, true) == 0) {
        bindVariable(sw::suerrore);
        setValue(sw::suerrore, Unbound);
    }
    pushNode(reg.catchTag);
    pushNode(vm.machine.silentCall);
    pushPendingCall();
    pushInt(vm.machine.valueExpectation);
    pushInt(vm.machine.tailState);
    pushInt(CatchDone);
    vm.machine.valueExpectation = ValueOptional;
    assign(reg.expr, l);
    deref(l);
    return BeginSequence;
}

int Run::catchDone() {
    vm.machine.tailState = (int)popInt();
    vm.machine.valueExpectation = ValueExpectation(popInt());
    popPendingCall();
    popInto(vm.machine.silentCall);
    popInto(reg.catchTag);
    if (tailEpilogue()) {
        return fetch();
    }
    if (throwing() && compareWords(vm.machine.throwTag, reg.catchTag, true) == 0) {
        assign(vm.machine.throwTag, nullptr);
        vm.machine.StopState = Running;
        setValueReg(vm.machine.outputValue);
    }
    return fetch();
}

} // namespace

// The machine: one loop, one short step per label.
// Where a step always goes on to one other, it calls it instead of going
// back through the switch: enterProcedure to bindFormals, bindFormals to
// runBody, runBody and instructionDone to sequenceLoop, inputLoop and a
// tail-position riporta to dispatchExpr. No such chain comes back to a step
// it started from, so the host stack stays a few frames deep.
Node* evaluate(Node* list, int start) {
    Run run(list, start);
    int label = start;
    for (;;) {
        switch (label) {
        case Done: return run.done();
        case BeginLine: label = run.beginLine(); break;
        case EndLine: label = run.endLine(); break;
        case BeginSequence: label = run.beginSequence(); break;
        case SequenceLoop: label = run.sequenceLoop(); break;
        case SequenceContinue: label = run.sequenceContinue(); break;
        case InstructionDone: label = run.instructionDone(); break;
        case DispatchExpr: label = run.dispatchExpr(); break;
        case InputLoop: label = run.inputLoop(); break;
        case AccumulateInput: label = run.accumulateInput(false); break;
        case AccumulateCalledInput: label = run.accumulateInput(true); break;
        case ApplyCall: label = run.applyCall(); break;
        case BindFormals: label = run.bindFormals(); break;
        case DefaultInputDone: label = run.defaultInputDone(); break;
        case RunBody: label = run.runBody(); break;
        case TraceExit: label = run.traceExit(); break;
        case MacroReturn: label = run.macroReturn(); break;
        case BeginApply: label = run.beginApply(); break;
        case TemplateDone: label = run.templateDone(); break;
        case BeginRunResult: label = run.beginRunResult(); break;
        case RunResultDone: label = run.runResultDone(); break;
        case BeginRepeat: label = run.beginRepeat(); break;
        case RepeatIteration: label = run.repeatIteration(); break;
        case RepeatContinue: label = run.repeatContinue(); break;
        case BeginCatch: label = run.beginCatch(); break;
        case CatchDone: label = run.catchDone(); break;
        default: fatalExit("Logo: Errore interno fatale.\n");
        }
    }
}

namespace {

// riporta, ri, .seriporta: the evaluator intercepts them in a running body;
// elsewhere they end the procedure with a value.
Node* prim_riporta(Args in) {
    if (!throwing()) {
        vm.machine.StopState = Outputting;
        assign(vm.machine.outputValue, in[0]);
    }
    return Unbound;
}

Node* prim_stop(Args) {
    if (!throwing()) vm.machine.StopState = Stopping;
    return Unbound;
}

// applica procedure inputs: the application runs in the evaluator.
Node* prim_applica(Args in) { return makeContinuation(BeginApply, makeList({in[0], in[1]})); }

// ? [n]: element n of the template's inputs.
Node* prim_question(Args in) {
    int32_t n = 1;
    if (in.size()) n = TRY(naturalInput(in, 0))->intValue;
    if (n < 1) n = 1;
    Node* l = vm.machine.templateInputs;
    for (int32_t i = 1; i < n && isListCell(l); ++i)
        l = cdr(l);
    if (!isListCell(l)) {
        raiseError(BadInputFatal, makeInteger(n));
        return Unbound;
    }
    return car(l);
}

const PrimitiveRow rows[] = {
    {".seriporta", Inputs(1), Tail, prim_riporta}, {"?", Inputs(0, 0, 1), Prefix, prim_question},
    {"applica", Inputs(2), Macro, prim_applica},   {"ri", Inputs(1), Tail, prim_riporta},
    {"riporta", Inputs(1), Tail, prim_riporta},    {"stop", Inputs(0), Tail, prim_stop},
};

} // namespace

const PrimitiveTable evaluatorPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
