// The evaluator: one loop over explicit frames, labels as continuations.
#include "core/interpreter.h"
#include "core/evaluator.h"

#include <time.h>

#include <cstdlib>
#include <vector>

#include "core/errors.h"
#include "core/frontend.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/treebuilder.h"
#include "core/words.h"
#include "core/inputs.h"
#include "core/procedure.h"

namespace brivel {


namespace {

} // namespace

Machine::~Machine() { std::free(this->stackBase); }

namespace {

[[gnu::noinline]] void growStack() {
    size_t used = vm.machine.stackTop - vm.machine.stackBase;
    size_t size = vm.machine.stackBase ? (vm.machine.stackEnd - vm.machine.stackBase) * 2 : 1024;
    MachineSlot* fresh = static_cast<MachineSlot*>(std::realloc(vm.machine.stackBase, size * sizeof(MachineSlot)));
    if (!fresh) fatalExit("Logo: Memporia esaurita.\n");
    vm.machine.stackBase = fresh;
    vm.machine.stackTop = fresh + used;
    vm.machine.stackEnd = fresh + size;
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
inline void dropNode() { deref((--vm.machine.stackTop)->node); }
// Saves and restores the pending call.
inline void pushPendingCall() {
    pushNode(vm.machine.pendingCallName);
    pushNode(vm.machine.pendingCallProcedure);
    pushNode(vm.machine.pendingCallLine);
}
inline void popPendingCall() {
    popInto(vm.machine.pendingCallLine);
    popInto(vm.machine.pendingCallProcedure);
    popInto(vm.machine.pendingCallName);
}
inline void setPendingCall(Node* name, Node* procedure, Node* line) {
    assign(vm.machine.pendingCallName, name);
    assign(vm.machine.pendingCallProcedure, procedure);
    assign(vm.machine.pendingCallLine, line);
}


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


// The word a call tree calls, when it is a call of a tail primitive.
Node* tailPrimitiveCall(Node* tree) {
    if (!isList(tree) || tree == vm.machine.MissingInput) return nullptr;
    Node* w = car(tree);
    if (nodeType(w) != CaseWord) return nullptr;
    Node* p = procedureOf(w);
    return nodeType(p) == TailPrimitive ? w : nullptr;
}

void writeBlanks(Sink* s, int n) {
    for (int i = 0; i < n; ++i) printChar(s, ' ');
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

// True for a call tree of an ordinary primitive (prefix or infix, not a
// macro, tail primitive or special form).
bool plainPrimitiveCall(Node* tree) {
    if (!(nodeType(tree) & ListBit) || tree == vm.machine.MissingInput || !tree) return false;
    Node* w = tree->car;
    if (nodeType(w) != CaseWord) return false;
    Node* p = procedureOf(w);
    uint16_t pt = nodeType(p);
    return (pt == Primitive || pt == InfixPrimitive) && !(flagsOf(w) & ProcMacro) &&
           primDefaultInputs(p) >= 0;
}

// Counts one procedure application, for the status window.
inline void countCall() {
    ++vm.machine.callCount;
    if (vm.session.StatusOpen && vm.frontEnd) vm.frontEnd->refreshStatusCounters();
}

// True for a call tree of a macro primitive (se, ripeti, ...).
bool macroPrimitiveCall(Node* tree) {
    if (!(nodeType(tree) & ListBit) || tree == vm.machine.MissingInput || !tree) return false;
    Node* w = tree->car;
    return nodeType(w) == CaseWord && nodeType(procedureOf(w)) == MacroPrimitive &&
           (flagsOf(w) & ProcMacro);
}

// A tree whose value needs no machine frame: a constant, a variable, or a
// call of an ordinary primitive whose inputs are simple in turn, nested at
// most MaxSimpleDepth deep (so the host recursion below stays shallow).
constexpr int MaxSimpleDepth = Machine::MaxSimpleDepth;

// A call tree found simple is marked in its first cell's aux (unused in call
// trees) with the mark of its height; the marks are renewed whenever a
// procedure or the flags of a name change, which makes every mark stale.

void renewSimpleMarks() {
    if (vm.machine.simpleMarksEpoch == vm.objects.procedureEpoch) return;
    for (Node*& m : vm.machine.simpleMarks) assign(m, cons(nullptr, nullptr));
    vm.machine.simpleMarksEpoch = vm.objects.procedureEpoch;
}

// The nesting height of a simple tree (0 for a constant), or -1 when the
// tree is not simple within the room given.
int simpleHeight(Node* tree, int room) {
    uint16_t tt = nodeType(tree);
    if (tt == Array) return -1;
    if (!(tt & ListBit)) return 0;
    if (room <= 0 || !plainPrimitiveCall(tree)) return -1;
    renewSimpleMarks();
    for (int h = 1; h <= MaxSimpleDepth; ++h)
        if (tree->aux == vm.machine.simpleMarks[h]) return h <= room ? h : -1;
    int height = 1;
    for (Node* t = tree->cdr; t; t = t->cdr) {
        int ih = simpleHeight(t->car, room - 1);
        if (ih < 0) return -1;
        if (ih + 1 > height) height = ih + 1;
    }
    setAux(tree, vm.machine.simpleMarks[height]);
    return height;
}

bool simpleInput(Node* tree, int depth) {
    return simpleHeight(tree, MaxSimpleDepth - depth) >= 0;
}

// The value of a constant or variable input; NoValue is raised while a
// variable has none (the error action may supply one).
Node* constantValue(Node* tree) {
    uint16_t tt = nodeType(tree);
    if (tt == QuotedWord) return tree->car;
    if (tt != ColonWord) return tree;
    Node* word = nodeType(tree->car) == CaseWord ? tree->car : intern(tree->car);
    Node* v = valueOf(word);
    while (v == Unbound && !throwing()) v = raiseError(NoValue, word);
    return v;
}

} // namespace

// Evaluates the first count input trees (all simple) of the call being made,
// in order, each with the state an input's evaluation has; puts the caller's
// state back. The list of values, or null after a throw. Constants with a
// value change no state, so the input state is set up only for a call or an
// error.
static Node* evaluateSimpleInputs(Node* trees, int count = -1) {
    Node* outerName = vm.machine.callName;
    size_t outerMark = vm.machine.bindingMark;
    int outerTail = vm.machine.tailState, outerExpectation = vm.machine.valueExpectation;
    Node *savedName = nullptr, *savedProcedure = nullptr, *savedLine = nullptr,
         *savedSilent = nullptr;
    bool stateSet = false;
    auto inputState = [&]() {
        if (!stateSet) {
            // The caller's pending and silent calls move out with their counts.
            stateSet = true;
            ref(outerName);
            savedName = vm.machine.pendingCallName;
            savedProcedure = vm.machine.pendingCallProcedure;
            savedLine = vm.machine.pendingCallLine;
            savedSilent = vm.machine.silentCall;
            vm.machine.pendingCallName = vm.machine.pendingCallProcedure = vm.machine.pendingCallLine = vm.machine.silentCall = nullptr;
        }
        setPendingCall(outerName, vm.machine.runningProcedure, vm.machine.runningLine);
        assign(vm.machine.silentCall, nullptr);
        vm.machine.tailState = -1;
        vm.machine.valueExpectation = 1;
        vm.machine.bindingMark = bindingTop();
    };
    Node* head = nullptr;
    Node** tail = &head;
    for (Node* t = trees; t && count != 0 && !throwing(); t = t->cdr, --count) {
        Node* tree = t->car;
        uint16_t tt = nodeType(tree);
        Node* v;
        if (tt & ListBit) {
            inputState();
            Node* word = tree->car;
            assign(vm.machine.callName, word);
            Node* args = ref(evaluateSimpleInputs(tree->cdr));
            v = Unbound;
            if (!throwing()) {
                countCall();
                v = callPrimitive(procedureOf(word), args);
            }
            ref(v);
            deref(args);
            restoreBindings(vm.machine.bindingMark);
            assign(vm.machine.lastCall, word);
            assign(vm.machine.callName, outerName);
        } else {
            if (tt == QuotedWord) v = tree->car;
            else if (tt == ColonWord)
                v = valueOf(nodeType(tree->car) == CaseWord ? tree->car : intern(tree->car));
            else v = tree;
            if (v == Unbound) {
                inputState();
                v = constantValue(tree);
            }
            ref(v);
            assign(vm.machine.lastCall, outerName);
        }
        if (!throwing() && v == Unbound) {
            inputState();
            while (!throwing() && v == Unbound) v = reref(v, raiseError(DidntOutput));
        }
        if (!throwing()) {
            Node* c = cons(v, nullptr);
            c->refcount = 1;
            *tail = c;
            tail = &c->cdr;
        }
        deref(v);
    }
    if (stateSet) {
        vm.machine.bindingMark = outerMark;
        vm.machine.tailState = outerTail;
        vm.machine.valueExpectation = outerExpectation;
        deref(vm.machine.pendingCallName);
        deref(vm.machine.pendingCallProcedure);
        deref(vm.machine.pendingCallLine);
        deref(vm.machine.silentCall);
        vm.machine.pendingCallName = savedName;
        vm.machine.pendingCallProcedure = savedProcedure;
        vm.machine.pendingCallLine = savedLine;
        vm.machine.silentCall = savedSilent;
        deref(outerName);
    }
    if (head) head->refcount = 0;
    if (throwing()) {
        deref(ref(head));
        return nullptr;
    }
    return head;
}

size_t bindingTop() { return vm.machine.bindings.size(); }

void bindVariable(Node* word) {
    vm.machine.bindings.push_back({ref(word), ref(valueOf(word))});
}

void restoreBindings(size_t mark) {
    while (vm.machine.bindings.size() > mark) {
        Binding b = vm.machine.bindings.back();
        vm.machine.bindings.pop_back();
        setValue(b.word, b.value);
        deref(b.value);
        deref(b.word);
    }
}

bool notLocal(Node* word, size_t frameTop) {
    Node* obj = wordObject(word);
    for (size_t i = vm.machine.bindingMark; i < frameTop && i < vm.machine.bindings.size(); ++i)
        if (wordObject(vm.machine.bindings[i].word) == obj) return false;
    return true;
}

Node* makeContinuation(int label, Node* payload) {
    Node* c = newNode(Continuation);
    c->label = label;
    c->cdr = ref(payload);
    return c;
}


bool poll(bool pump) {
    if (vm.machine.pollBudget >= 0 && --vm.machine.pollBudget < 0) vm.session.HaltPending = true;
    // The clock is read every 16th pumping poll; messages are pumped when
    // 10 ms have passed since the last time.
    static unsigned pollCount = 0;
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

void runInstructionLine(Node* list) {
    ref(list);
    evaluate(list, BeginLine);
    deref(list);
}

Node* runErrorAction(Node* list) {
    int saved = vm.machine.valueExpectation;
    vm.machine.valueExpectation = 5;
    ref(list);
    Node* v = evaluate(list, BeginSequence);
    deref(list);
    vm.machine.valueExpectation = saved;
    return v;
}

// The machine. Registers are counted locals; evaluator-wide state is global.
Node* evaluate(Node* list, int start) {
    // Entry: save what this run restores at Done.
    size_t savedMark = vm.machine.bindingMark;
    Node* savedLine = ref(vm.machine.runningLine);
    vm.machine.bindingMark = bindingTop();
    Node* savedCallName = ref(vm.machine.callName);
    Node* savedProcedure = ref(vm.machine.runningProcedure);
    int savedTail = vm.machine.tailState;
    int savedTest = vm.machine.testResult;

    Node* expr = nullptr;
    Node* value = Unbound;
    ref(value);
    Node* proc = nullptr;
    Node* inputs = nullptr;
    Node* rest = nullptr;
    Node* catchTag = nullptr;
    Node* formals = nullptr;    // formals still to bind
    Node* actuals = nullptr;    // inputs still to assign
    Node* body = nullptr;       // list of lines of the procedure being entered
    Node* repeatList = nullptr; // the list of the innermost running repeat
    size_t frameTop = 0;
    bool tracing = false;
    int32_t repeatLeft = 0;
    // The count of the loop enclosing the one being set up or finished, when
    // that loop runs in this same run.
    bool outerValid = false;
    int32_t outerCount = 0;

    auto setValueReg = [&](Node* v) { assign(value, v); };
    auto fetch = [&]() -> int { return (int)popInt(); };

    // Saves the state of an out-of-tail-position evaluation.
    auto saveInstruction = [&]() {
        pushNode(rest);
        pushNode(vm.machine.callName);
        pushInt(vm.machine.testResult);
        pushInt(vm.machine.valueExpectation);
        pushNode(vm.machine.runningProcedure);
        pushNode(vm.machine.callerProcedure);
        pushNode(vm.machine.runningLine);
        pushNode(vm.machine.callerLine);
        pushInt((intptr_t)vm.machine.bindingMark);
        vm.machine.bindingMark = bindingTop();
        vm.machine.tailState = 0;
        pushInt(SequenceContinue);
    };
    // An ordinary primitive called on simple inputs, out of tail position,
    // runs here without a machine frame: it changes none of the state that
    // the frame would save, but for the vm.machine.bindings it restores below.
    // A macro primitive (se, sealtrimenti...) likewise, when it hands back a
    // list: the list's instructions are spliced in as the frame would.
    // Returns the label to go to, or 0 when the instruction needs the frame.
    auto inlineInstruction = [&]() -> int {
        bool macro = macroPrimitiveCall(expr);
        if (!macro && !plainPrimitiveCall(expr)) return 0;
        for (Node* in = cdr(expr); in; in = in->cdr)
            if (!simpleInput(in->car, 0)) return 0;
        Node* outerName = ref(vm.machine.callName);
        size_t outerMark = vm.machine.bindingMark;
        vm.machine.bindingMark = bindingTop();
        vm.machine.tailState = 0;
        Node* word = car(expr);
        assign(vm.machine.callName, word);
        Node* args = ref(evaluateSimpleInputs(cdr(expr)));
        Node* r = Unbound;
        if (!throwing()) {
            countCall();
            int outerExpectation = vm.machine.valueExpectation;
            if (macro) vm.machine.valueExpectation = 1;
            r = callPrimitive(procedureOf(word), args);
            vm.machine.valueExpectation = outerExpectation;
        }
        ref(r);
        deref(args);
        restoreBindings(vm.machine.bindingMark);
        int next = InstructionDone;
        if (macro && !throwing() && nodeType(r) == Continuation) {
            // A loop or catch: build the frames the full path has and let
            // the continuation run from there.
            vm.machine.bindingMark = outerMark;
            assign(vm.machine.callName, outerName);
            saveInstruction();
            assign(vm.machine.callName, word);
            pushInt(vm.machine.valueExpectation);
            pushInt(vm.machine.tailState);
            vm.machine.valueExpectation = 1;
            setValueReg(r);
            deref(r);
            deref(outerName);
            return MacroReturn;
        }
        if (macro) {
            while (!isList(r) && !throwing()) r = reref(r, raiseError(BadMacroOutput, r));
            if (throwing()) {
                r = reref(r, Unbound);
            } else {
                makeTree(r);
                // An error found while the list is analysed stops the line.
                Node* trees = Unbound;
                if (!throwing()) {
                    vm.machine.StopState = MacroReturning;
                    trees = nodeType(r) == Tree ? cdr(r->aux) : nullptr;
                }
                r = reref(r, trees);
            }
        }
        setValueReg(r);
        deref(r);
        vm.machine.bindingMark = outerMark;
        vm.machine.testJustSet = false; // a verifica's result stays in force
        assign(vm.machine.callName, outerName);
        deref(outerName);
        return next;
    };
    // The shared ending of constructs that may stand in tail position: a stop
    // or riporta inside them ends the enclosing procedure. True when the label
    // must fetch at once.
    auto tailEpilogue = [&]() -> bool {
        if (vm.machine.valueExpectation < 4 && vm.machine.tailState != 0) {
            if (vm.machine.StopState == Stopping || vm.machine.StopState == Running) assign(vm.machine.outputValue, Unbound);
            if (vm.machine.StopState == Outputting || vm.machine.StopState == Stopping) {
                vm.machine.StopState = Running;
                setValueReg(vm.machine.outputValue);
                if (value != Unbound && vm.machine.valueExpectation < 2) {
                    raiseError(UnusedValueAtEnd, value);
                    setValueReg(Unbound);
                }
                return true;
            }
        }
        return false;
    };

    pushInt(Done);
    int label = start;
    if (start == BeginLine || start == BeginSequence) assign(expr, list);
    if (start == BeginApply || start == BeginRunResult || start == BeginRepeat ||
        start == BeginCatch)
        setValueReg(list);

    for (;;) {
        switch (label) {
        case Done: {
            vm.machine.tailState = savedTail;
            vm.machine.testResult = savedTest;
            assign(vm.machine.callName, savedCallName);
            deref(savedCallName);
            assign(vm.machine.runningProcedure, savedProcedure);
            deref(savedProcedure);
            restoreBindings(vm.machine.bindingMark);
            assign(vm.machine.runningLine, savedLine);
            deref(savedLine);
            vm.machine.bindingMark = savedMark;
            deref(expr);
            deref(proc);
            deref(inputs);
            deref(rest);
            deref(catchTag);
            deref(formals);
            deref(actuals);
            deref(body);
            deref(repeatList);
            return unref(value);
        }

        case BeginLine:
            // expr holds the line.
            pushNode(expr);
            assign(vm.machine.runningLine, expr);
            pushInt(EndLine);
            label = BeginSequence;
            break;

        case EndLine:
            if (value != Unbound && !throwing()) raiseError(UnusedValue, value);
            setValueReg(nullptr);
            dropNode();
            label = fetch();
            break;

        case BeginSequence: {
            Node* l = expr;
            makeTree(l);
            if (nodeType(l) != Tree) {
                setValueReg(Unbound);
                label = fetch();
                break;
            }
            assign(rest, cdr(l->aux));
            setValueReg(Unbound);
            label = SequenceLoop;
            break;
        }

        case SequenceLoop: {
            if (vm.machine.StopState != Running || value != Unbound || rest == nullptr ||
                rest == Unbound) {
                label = fetch();
                break;
            }
            if (nodeType(rest) == BodyLine) {
                assign(vm.machine.runningLine, rest->aux);
                if (vm.session.GlobalStep || (vm.machine.runningProcedure && isWord(vm.machine.runningProcedure) &&
                                   (flagsOf(vm.machine.runningProcedure) & ProcStepped))) {
                    if (tracing) writeBlanks(vm.printer.consoleOutput, vm.machine.traceDepth - 1);
                    stepDialog(vm.machine.runningLine);
                    if (throwing()) {
                        label = fetch();
                        break;
                    }
                }
            }
            assign(expr, car(rest));
            assign(rest, cdr(rest));
            Node* tailWord = tailPrimitiveCall(expr);
            if (tailWord) {
                bool inProcedure = vm.machine.runningProcedure != nullptr;
                Node* tp = procedureOf(tailWord);
                if (tp == procedureOf(sw::riporta) || tp == procedureOf(sw::ri)) {
                    setPendingCall(tailWord, vm.machine.runningProcedure, vm.machine.runningLine);
                    assign(vm.machine.silentCall, nullptr);
                    if (vm.machine.valueExpectation == 2 || vm.machine.valueExpectation == 3) {
                        vm.machine.valueExpectation = 1;
                        assign(expr, car(cdr(expr)));
                        vm.machine.tailState = 1;
                        label = DispatchExpr;
                        break;
                    }
                    if (!inProcedure) {
                        raiseError(OnlyInsideProcedure, tailWord);
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                    if (vm.machine.valueExpectation < 4) {
                        vm.machine.valueExpectation = 1;
                        assign(rest, nullptr);
                        assign(expr, car(cdr(expr)));
                        saveInstruction();
                        label = DispatchExpr;
                        break;
                    }
                    // In a loop or a run-result, riporta is an ordinary instruction.
                } else if (tp == procedureOf(sw::stop)) {
                    if (!inProcedure) {
                        raiseError(OnlyInsideProcedure, tailWord);
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                    if (vm.machine.valueExpectation == 0 || vm.machine.valueExpectation == 3) {
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                    if (vm.machine.valueExpectation < 4) {
                        assign(vm.machine.silentCall, vm.machine.callName);
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                } else {
                    // .seriporta: its input in tail position, a value optional.
                    assign(expr, car(cdr(expr)));
                    vm.machine.valueExpectation = 5;
                    vm.machine.tailState = 1;
                    label = DispatchExpr;
                    break;
                }
            }
            // An ordinary instruction.
            bool outOfTail = false;
            if (rest == nullptr) {
                if (vm.machine.valueExpectation == 2 || vm.machine.valueExpectation == 4) {
                    assign(vm.machine.silentCall, vm.machine.callName);
                    assign(rest, Unbound);
                    outOfTail = true;
                } else {
                    vm.machine.tailState = 1;
                }
            } else if (rest != Unbound && tailPrimitiveCall(car(rest)) &&
                       procedureOf(tailPrimitiveCall(car(rest))) == procedureOf(sw::stop)) {
                if ((vm.machine.valueExpectation == 0 || vm.machine.valueExpectation == 3) && vm.machine.runningProcedure) {
                    vm.machine.tailState = 1;
                } else if (vm.machine.valueExpectation == 4 || vm.machine.valueExpectation == 5) {
                    outOfTail = true;
                } else {
                    assign(vm.machine.silentCall, vm.machine.callName);
                    vm.machine.tailState = 1;
                }
            } else {
                outOfTail = true;
            }
            if (outOfTail) {
                if (int next = inlineInstruction()) {
                    label = next;
                    break;
                }
            }
            if (outOfTail) saveInstruction();
            label = DispatchExpr;
            break;
        }

        case SequenceContinue: {
            restoreBindings(vm.machine.bindingMark);
            vm.machine.bindingMark = (size_t)popInt();
            popInto(vm.machine.callerLine);
            popInto(vm.machine.runningLine);
            popInto(vm.machine.callerProcedure);
            popInto(vm.machine.runningProcedure);
            int savedExpectation = (int)popInt();
            int savedTestResult = (int)popInt();
            vm.machine.valueExpectation = savedExpectation;
            if (vm.machine.testJustSet) vm.machine.testJustSet = false;
            else vm.machine.testResult = savedTestResult;
            popInto(vm.machine.callName);
            popInto(rest);
        }
            [[fallthrough]];
        case InstructionDone: {
            if (vm.machine.StopState == MacroReturning) {
                // Splice the macro's instructions in front of what remains.
                Node* spliced = value;
                ref(spliced);
                setValueReg(Unbound);
                vm.machine.StopState = Running;
                if (rest != Unbound && rest != nullptr && spliced) {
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
                    *tail = ref(rest);
                    head->refcount = 0;
                    assign(rest, head);
                } else if (spliced) {
                    assign(rest, spliced);
                }
                deref(spliced);
                if (rest == nullptr || rest == Unbound) {
                    label = fetch();
                    break;
                }
                label = SequenceLoop;
                break;
            }
            if (vm.machine.valueExpectation < 4) {
                if (vm.machine.StopState == Stopping || vm.machine.StopState == Running) assign(vm.machine.outputValue, Unbound);
                if (vm.machine.StopState == Outputting || vm.machine.StopState == Stopping) {
                    vm.machine.StopState = Running;
                    setValueReg(vm.machine.outputValue);
                    if (!throwing()) {
                        if (value != Unbound && vm.machine.valueExpectation < 2) {
                            assign(vm.machine.silentCall, sw::riporta);
                            raiseError(DidntOutput, sw::riporta);
                        } else if (value == Unbound && vm.machine.valueExpectation == 1) {
                            assign(vm.machine.silentCall, sw::stop);
                            raiseError(DidntOutput, sw::riporta);
                        }
                    }
                    label = fetch();
                    break;
                }
            }
            if (value != Unbound) {
                bool last = rest == nullptr || rest == Unbound;
                if (!throwing()) raiseError(last ? UnusedValueAtEnd : UnusedValue, value);
                setValueReg(Unbound);
            }
            if (throwing()) {
                label = SequenceLoop;
                break;
            }
            if (rest != nullptr && rest != Unbound) {
                label = SequenceLoop;
                break;
            }
            if (vm.machine.valueExpectation != 4) raiseError(DidntOutput);
            label = fetch();
            break;
        }

        case DispatchExpr: {
            uint16_t t = nodeType(expr);
            if (t == QuotedWord) {
                setValueReg(expr->car);
                label = fetch();
            } else if (t == ColonWord) {
                Node* word = intern(expr->car);
                setValueReg(valueOf(word));
                while (value == Unbound && !throwing()) setValueReg(raiseError(NoValue, word));
                label = fetch();
            } else if (t == Array) {
                Node* copy = makeArray(expr->size);
                if (copy != Unbound) {
                    copy->origin = expr->origin;
                    for (int32_t i = 0; i < expr->size; ++i) copy->items[i] = ref(expr->items[i]);
                }
                setValueReg(copy);
                label = fetch();
            } else if ((t & ListBit) && expr != vm.machine.MissingInput && expr) {
                Node* word = car(expr);
                if (vm.machine.tailState == 1 && nodeType(word) == CaseWord &&
                    (flagsOf(word) & ProcMacro) && isList(procedureOf(word))) {
                    assign(rest, nullptr);
                    saveInstruction();
                }
                assign(vm.machine.callName, word);
                assign(inputs, nullptr);
                if (!cdr(expr)) {
                    label = ApplyCall;
                    break;
                }
                {
                    bool simple = true;
                    for (Node* in = cdr(expr); in && simple; in = in->cdr)
                        simple = simpleInput(in->car, 0);
                    if (simple) {
                        assign(inputs, evaluateSimpleInputs(cdr(expr)));
                        if (throwing()) {
                            setValueReg(Unbound);
                            label = fetch();
                        } else {
                            label = ApplyCall;
                        }
                        break;
                    }
                }
                assign(rest, cdr(expr));
                pushInt(vm.machine.tailState);
                pushInt((intptr_t)vm.machine.bindingMark);
                pushInt(vm.machine.valueExpectation);
                pushInt(vm.machine.testResult);
                pushPendingCall();
                pushNode(vm.machine.silentCall);
                label = InputLoop;
            } else {
                setValueReg(expr);
                label = fetch();
            }
            break;
        }

        case InputLoop: {
            Node* tree = car(rest);
            bool missing = rest && tree == vm.machine.MissingInput;
            if (missing && !throwing()) raiseError(NotEnoughInputs, vm.machine.callName);
            if (!rest || missing || throwing()) {
                // After the inputs.
                popInto(vm.machine.silentCall);
                popPendingCall();
                vm.machine.testResult = (int)popInt();
                vm.machine.valueExpectation = (int)popInt();
                vm.machine.bindingMark = (size_t)popInt();
                vm.machine.tailState = (int)popInt();
                // A call short of inputs is never applied, even when an error
                // action let the run go on after the error.
                if (throwing() || missing) {
                    setValueReg(Unbound);
                    label = fetch();
                    break;
                }
                // Each input cell has one owner, so reversing keeps the counts.
                inputs = reverseList(inputs);
                label = ApplyCall;
                break;
            }
            // A simple input (a call of an ordinary primitive on simple
            // inputs) runs here and saves nothing on the machine's stack.
            if ((nodeType(tree) & ListBit) && simpleInput(tree, 0)) {
                Node* one = evaluateSimpleInputs(rest, 1);
                if (one) {
                    setCdr(one, inputs);
                    assign(inputs, one);
                }
                assign(rest, cdr(rest));
                break;
            }
            // Constants and variables with a value need none of the saving
            // that evaluating a call requires.
            if (!(nodeType(tree) & ListBit)) {
                Node* v = nullptr;
                uint16_t tt = nodeType(tree);
                if (tt == QuotedWord) v = tree->car;
                else if (tt == ColonWord) v = valueOf(intern(tree->car));
                else if (tt != Array) v = tree;
                if (v && v != Unbound) {
                    assign(vm.machine.lastCall, vm.machine.callName);
                    assign(inputs, cons(v, inputs));
                    assign(rest, cdr(rest));
                    break;
                }
            }
            pushNode(inputs);
            pushNode(rest);
            pushNode(vm.machine.callName);
            // Only a user procedure (reached directly, or through a macro's
            // list) changes the running procedure and line; a call of an
            // ordinary primitive leaves them alone, so they need no saving.
            {
                bool keeps = true;
                if (nodeType(tree) & ListBit) {
                    Node* w = car(tree);
                    Node* p = nodeType(w) == CaseWord ? procedureOf(w) : Unbound;
                    keeps = nodeType(p) == Primitive && !(flagsOf(w) & ProcMacro);
                }
                if (!keeps) {
                    pushNode(vm.machine.runningProcedure);
                    pushNode(vm.machine.callerProcedure);
                    pushNode(vm.machine.runningLine);
                    pushNode(vm.machine.callerLine);
                }
                pushInt(keeps);
            }
            vm.machine.bindingMark = bindingTop();
            vm.machine.tailState = -1;
            vm.machine.valueExpectation = 1;
            setPendingCall(vm.machine.callName, vm.machine.runningProcedure, vm.machine.runningLine);
            assign(vm.machine.silentCall, nullptr);
            pushInt(AccumulateInput);
            assign(expr, tree);
            label = DispatchExpr;
            break;
        }

        case AccumulateInput: {
            restoreBindings(vm.machine.bindingMark);
            if (!popInt()) {
                popInto(vm.machine.callerLine);
                popInto(vm.machine.runningLine);
                popInto(vm.machine.callerProcedure);
                popInto(vm.machine.runningProcedure);
            }
            assign(vm.machine.lastCall, vm.machine.callName);
            popInto(vm.machine.callName);
            popInto(rest);
            popInto(inputs);
            while (!throwing() && value == Unbound) setValueReg(raiseError(DidntOutput));
            assign(inputs, cons(value, inputs));
            assign(rest, cdr(rest));
            label = InputLoop;
            break;
        }

        case ApplyCall: {
            countCall();
            Node* word = vm.machine.callName;
            assign(proc, procedureOf(word));
            if (flagsOf(word) & ProcMacro) {
                pushInt(vm.machine.valueExpectation);
                pushInt(vm.machine.tailState);
                vm.machine.valueExpectation = 1;
                pushInt(MacroReturn);
            }
            if (proc == Unbound) {
                if (vm.machine.runningProcedure && isWord(vm.machine.runningProcedure)) untreeifyProcedure(vm.machine.runningProcedure);
                if (!throwing()) setValueReg(raiseError(DontKnowHow, word));
                label = fetch();
                break;
            }
            if (isPrimitive(proc)) {
                if (!throwing()) {
                    Node* args = inputs;
                    ref(args);
                    Node* r = callPrimitive(proc, args);
                    ref(r);
                    deref(args);
                    setValueReg(r);
                    deref(r);
                } else {
                    setValueReg(Unbound);
                }
                label = fetch();
                break;
            }
            // A user procedure.
            poll(true);
            tracing = vm.session.GlobalTrace || (!isList(word) && (flagsOf(word) & ProcTraced));
            if (tracing) {
                writeBlanks(vm.printer.writeStream, vm.machine.traceDepth);
                ++vm.machine.traceDepth;
                printFormatted(vm.printer.writeStream, "( %s ", word);
            }
            assign(formals, car(car(proc)));
            assign(actuals, inputs);
            frameTop = bindingTop();
            label = BindFormals;
            break;
        }

        case BindFormals: {
            bool suspended = false;
            while (isListCell(formals) && !suspended) {
                Node* f = car(formals);
                if (nodeType(f) == IntegerWord) break;
                if (!isListCell(actuals)) assign(actuals, nullptr);
                Node* input = actuals ? car(actuals) : Unbound;
                if (tracing && actuals) {
                    Node* q = maybeQuote(input);
                    printValue(vm.printer.writeStream, q);
                    freeIfUnowned(q);
                    printChar(vm.printer.writeStream, ' ');
                }
                if (isWord(f)) {
                    Node* name = intern(f);
                    if (notLocal(name, frameTop)) bindVariable(name);
                    if (flagsOf(name) & ValueStepped) raiseError(ShadowWarning, name);
                    setValue(name, input);
                } else {
                    Node* name = intern(car(f));
                    if (notLocal(name, frameTop)) bindVariable(name);
                    if (flagsOf(name) & ValueStepped) raiseError(ShadowWarning, name);
                    if (!cdr(f)) {
                        setValue(name, actuals);
                        assign(actuals, nullptr);
                        assign(formals, nullptr);
                        break;
                    }
                    if (actuals) {
                        setValue(name, input);
                    } else {
                        // Run the default expression; DefaultInputDone resumes here.
                        pushNode(vm.machine.callName);
                        pushInt((intptr_t)vm.machine.bindingMark);
                        pushNode(vm.machine.runningProcedure);
                        pushNode(vm.machine.callerProcedure);
                        pushNode(vm.machine.runningLine);
                        pushNode(vm.machine.callerLine);
                        pushNode(vm.machine.silentCall);
                        pushPendingCall();
                        pushInt(vm.machine.testResult);
                        pushInt(vm.machine.valueExpectation);
                        pushNode(formals);
                        pushNode(inputs);
                        pushNode(proc);
                        pushInt((intptr_t)frameTop);
                        pushInt(tracing);
                        vm.machine.bindingMark = bindingTop();
                        vm.machine.tailState = -1;
                        vm.machine.valueExpectation = 1;
                        pushInt(DefaultInputDone);
                        assign(expr, cdr(f));
                        suspended = true;
                        break;
                    }
                }
                assign(formals, cdr(formals));
                if (actuals) assign(actuals, cdr(actuals));
            }
            if (suspended) {
                label = BeginSequence;
                break;
            }
            label = RunBody;
            break;
        }

        case DefaultInputDone: {
            restoreBindings(vm.machine.bindingMark);
            tracing = popInt();
            frameTop = (size_t)popInt();
            popInto(proc);
            popInto(inputs);
            popInto(formals);
            vm.machine.valueExpectation = (int)popInt();
            vm.machine.testResult = (int)popInt();
            popPendingCall();
            popInto(vm.machine.silentCall);
            popInto(vm.machine.callerLine);
            popInto(vm.machine.runningLine);
            popInto(vm.machine.callerProcedure);
            popInto(vm.machine.runningProcedure);
            vm.machine.bindingMark = (size_t)popInt();
            popInto(vm.machine.callName);
            setValue(intern(car(car(formals))), value);
            setValueReg(Unbound);
            assign(actuals, nullptr);
            assign(formals, cdr(formals));
            label = BindFormals;
            break;
        }

        case RunBody: {
            if (poll(false) || throwing()) {
                if (tracing) --vm.machine.traceDepth;
                setValueReg(Unbound);
                label = fetch();
                break;
            }
            Node* word = vm.machine.callName;
            tracing = vm.session.GlobalTrace || (!isList(word) && (flagsOf(word) & ProcTraced));
            if (tracing) {
                if (!throwing()) printChar(vm.printer.writeStream, ')');
                printNewline(vm.printer.writeStream);
                pushNode(word);
                pushInt(TraceExit);
            }
            setValueReg(Unbound);
            assign(vm.machine.callerProcedure, vm.machine.runningProcedure);
            if (!isList(word)) assign(vm.machine.runningProcedure, word);
            assign(vm.machine.callerLine, vm.machine.runningLine);
            assign(vm.machine.runningLine, nullptr);
            assign(body, cdr(car(proc)));
            if (!body) {
                label = fetch();
                break;
            }
            makeBodyTree(body);
            if (nodeType(body) != Tree) {
                label = fetch();
                break;
            }
            assign(rest, cdr(body->aux));
            if (!throwing()) vm.machine.StopState = Running;
            assign(vm.machine.outputValue, Unbound);
            vm.machine.valueExpectation = vm.machine.valueExpectation == 1 ? 2 : vm.machine.valueExpectation == 5 ? 3 : 0;
            label = SequenceLoop;
            break;
        }

        case TraceExit: {
            popInto(vm.machine.callName);
            --vm.machine.traceDepth;
            if (!throwing()) {
                writeBlanks(vm.printer.writeStream, vm.machine.traceDepth);
                printValue(vm.printer.writeStream, vm.machine.callName);
                if (value == Unbound) {
                    printText(vm.printer.writeStream, " ferma\n");
                } else {
                    Node* q = maybeQuote(value);
                    printFormatted(vm.printer.writeStream, " riporta %s\n", q);
                    freeIfUnowned(q);
                }
            }
            label = fetch();
            break;
        }

        case MacroReturn: {
            vm.machine.tailState = (int)popInt();
            vm.machine.valueExpectation = (int)popInt();
            while (!isList(value) && !throwing()) setValueReg(raiseError(BadMacroOutput, value));
            if (throwing()) {
                setValueReg(Unbound);
                label = fetch();
                break;
            }
            if (nodeType(value) == Continuation) {
                label = (int)value->label;
                setValueReg(value->cdr);
                break;
            }
            if (vm.machine.tailState == 0) {
                Node* l = value;
                ref(l);
                makeTree(l);
                if (throwing()) {
                    setValueReg(Unbound); // an error in the list stops the line
                } else {
                    vm.machine.StopState = MacroReturning;
                    setValueReg(nodeType(l) == Tree ? cdr(l->aux) : nullptr);
                }
                deref(l);
                label = fetch();
                break;
            }
            assign(expr, value);
            label = BeginSequence;
            break;
        }

        case BeginApply: {
            // value = (procedure inputs)
            Node* payload = value;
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
            Node* what = car(procCell);
            assign(inputs, car(inputsCell));
            deref(payload);
            setValueReg(Unbound);
            if (!throwing()) {
                // A list made circular, or given a word for a tail, in place
                // is no list of inputs: a primitive would walk it for ever.
                Node* end = inputs;
                for (int64_t i = listLength(inputs); i > 0; --i) end = cdr(end);
                if (end) raiseError(ApplyBadInput, inputs);
            }
            if (throwing() || what == nullptr) {
                label = fetch();
                break;
            }
            if (isList(what) && isList(car(what)) && cdr(what)) {
                if (isList(car(cdr(what)))) {
                    // Procedure text: formals, then lines.
                    Node* p = procedureFromText(what);
                    if (throwing() || p == Unbound) {
                        freeIfUnowned(p);
                        label = fetch();
                        break;
                    }
                    assign(proc, p);
                    assign(vm.machine.callName, what);
                    tracing = vm.session.GlobalTrace;
                    if (tracing) {
                        writeBlanks(vm.printer.writeStream, vm.machine.traceDepth);
                        ++vm.machine.traceDepth;
                        printFormatted(vm.printer.writeStream, "( %s ", what);
                    }
                    assign(formals, car(car(proc)));
                    assign(actuals, inputs);
                    frameTop = bindingTop();
                    label = BindFormals;
                    break;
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
                    label = fetch();
                    break;
                }
                assign(expr, exprList);
                label = BeginSequence;
                break;
            }
            if (isList(what)) {
                // A template: ? reads its inputs.
                pushNode(vm.machine.templateInputs);
                assign(vm.machine.templateInputs, inputs);
                makeTree(what);
                if (nodeType(what) != Tree) {
                    popInto(vm.machine.templateInputs);
                    label = fetch();
                    break;
                }
                pushPendingCall();
                pushNode(vm.machine.silentCall);
                pushInt(vm.machine.valueExpectation);
                pushInt(vm.machine.tailState);
                pushInt(TemplateDone);
                vm.machine.valueExpectation = 5;
                assign(rest, cdr(what->aux));
                label = SequenceLoop;
                break;
            }
            // A word naming a procedure.
            Node* word = intern(what);
            if (word == Unbound) {
                label = fetch();
                break;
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
                label = fetch();
                break;
            }
            Node* p = procedureOf(word);
            int minIn, maxIn;
            if (isPrimitive(p)) {
                if (primDefaultInputs(p) < 0) {
                    raiseError(DontKnowHowFatal, word);
                    label = fetch();
                    break;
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
                label = fetch();
                break;
            }
            if (maxIn >= 0 && count > maxIn) {
                raiseError(TooMuchInParens);
                label = fetch();
                break;
            }
            assign(proc, Unbound);
            label = ApplyCall;
            break;
        }

        case TemplateDone: {
            vm.machine.tailState = (int)popInt();
            vm.machine.valueExpectation = (int)popInt();
            popInto(vm.machine.silentCall);
            popPendingCall();
            tailEpilogue();
            popInto(vm.machine.templateInputs);
            label = fetch();
            break;
        }

        case BeginRunResult:
            pushInt(vm.machine.valueExpectation);
            pushInt(RunResultDone);
            vm.machine.valueExpectation = 5;
            assign(expr, value);
            label = BeginSequence;
            break;

        case RunResultDone:
            vm.machine.valueExpectation = (int)popInt();
            if (value == Unbound) setValueReg(nullptr);
            else setValueReg(cons(value, nullptr));
            label = fetch();
            break;

        case BeginRepeat: {
            // value = (count . list)
            repeatLeft = car(value) ? car(value)->intValue : 0;
            assign(repeatList, cdr(value));
            vm.machine.repeatCount = 1;
            label = RepeatIteration;
            break;
        }

        case RepeatIteration: {
            setValueReg(Unbound);
            if (repeatLeft == 0) {
                // The enclosing loop of this run gets its count back.
                if (outerValid) vm.machine.repeatCount = outerCount;
                label = fetch();
                break;
            }
            pushInt(repeatLeft);
            pushNode(repeatList);
            pushInt(outerValid);
            pushInt(outerCount);
            outerValid = true;
            outerCount = vm.machine.repeatCount;
            pushInt(vm.machine.repeatCount);
            pushInt(vm.machine.valueExpectation);
            pushInt(vm.machine.tailState);
            vm.machine.valueExpectation = 4;
            pushInt(RepeatContinue);
            assign(expr, repeatList);
            label = BeginSequence;
            break;
        }

        case RepeatContinue: {
            if (value != Unbound && !throwing()) raiseError(UnusedValue, value);
            vm.machine.tailState = (int)popInt();
            vm.machine.valueExpectation = (int)popInt();
            vm.machine.repeatCount = (int32_t)popInt();
            outerCount = (int32_t)popInt();
            outerValid = popInt() != 0;
            popInto(repeatList);
            repeatLeft = (int32_t)popInt();
            if (tailEpilogue()) {
                label = fetch();
                break;
            }
            if (repeatLeft > 0) {
                --repeatLeft;
                ++vm.machine.repeatCount;
            }
            poll(true);
            if (vm.machine.StopState == Running) {
                label = RepeatIteration;
                break;
            }
            setValueReg(Unbound);
            label = fetch();
            break;
        }

        case BeginCatch: {
            // value = (tag . list)
            assign(catchTag, car(value));
            Node* l = cdr(value);
            ref(l);
            if (compareWords(catchTag, sw::errore, true) == 0) {
                bindVariable(sw::suerrore);
                setValue(sw::suerrore, Unbound);
            }
            pushNode(catchTag);
            pushNode(vm.machine.silentCall);
            pushPendingCall();
            pushInt(vm.machine.valueExpectation);
            pushInt(vm.machine.tailState);
            pushInt(CatchDone);
            vm.machine.valueExpectation = 5;
            assign(expr, l);
            deref(l);
            label = BeginSequence;
            break;
        }

        case CatchDone: {
            vm.machine.tailState = (int)popInt();
            vm.machine.valueExpectation = (int)popInt();
            popPendingCall();
            popInto(vm.machine.silentCall);
            popInto(catchTag);
            if (tailEpilogue()) {
                label = fetch();
                break;
            }
            if (throwing() && compareWords(vm.machine.throwTag, catchTag, true) == 0) {
                assign(vm.machine.throwTag, nullptr);
                vm.machine.StopState = Running;
                setValueReg(vm.machine.outputValue);
            }
            label = fetch();
            break;
        }

        default:
            fatalExit("Logo: Errore interno fatale.\n");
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
Node* prim_applica(Args in) {
    return makeContinuation(BeginApply, makeList({in[0], in[1]}));
}

// ? [n]: element n of the template's inputs.
Node* prim_question(Args in) {
    int32_t n = 1;
    if (in.size()) n = TRY(naturalInput(in, 0))->intValue;
    if (n < 1) n = 1;
    Node* l = vm.machine.templateInputs;
    for (int32_t i = 1; i < n && isListCell(l); ++i) l = cdr(l);
    if (!isListCell(l)) {
        raiseError(BadInputFatal, makeInteger(n));
        return Unbound;
    }
    return car(l);
}

const PrimitiveRow rows[] = {
    {".seriporta", Inputs(1), Tail, prim_riporta},
    {"?", Inputs(0, 0, 1), Prefix, prim_question},
    {"applica", Inputs(2), Macro, prim_applica},
    {"ri", Inputs(1), Tail, prim_riporta},
    {"riporta", Inputs(1), Tail, prim_riporta},
    {"stop", Inputs(0), Tail, prim_stop},
};

} // namespace

const PrimitiveTable evaluatorPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
