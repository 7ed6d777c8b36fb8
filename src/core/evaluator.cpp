// The evaluator: one loop over explicit frames, labels as continuations.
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
#include "data/procedures.h"

namespace brivel {

int StopState = Running;
Node* outputValue = nullptr;
Node* throwTag = nullptr;
Node* callName = nullptr;
Node* runningProcedure = nullptr;
Node* callerProcedure = nullptr;
Node* runningLine = nullptr;
Node* callerLine = nullptr;
int tailState = 0;
int valueExpectation = 0;
int testResult = -1;
bool testJustSet = false;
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
int definitionPending = 0;
Node* TreeMark = nullptr;
Node* MissingInput = nullptr;
size_t bindingMark = 0;
void (*autoloadHook)(Node*) = nullptr;
void (*discardQueuedEventsHook)() = nullptr;

namespace {

// The machine's stack: saved registers and return labels. Every label pops
// exactly what was pushed for it, so a run leaves the stack as it found it.
union Slot {
    Node* node;
    intptr_t number;
};
Slot* stackBase = nullptr;
Slot* stackTop = nullptr;
Slot* stackEnd = nullptr;

[[gnu::noinline]] void growStack() {
    size_t used = stackTop - stackBase;
    size_t size = stackBase ? (stackEnd - stackBase) * 2 : 1024;
    Slot* fresh = static_cast<Slot*>(std::realloc(stackBase, size * sizeof(Slot)));
    if (!fresh) fatalExit("Logo: Memporia esaurita.\n");
    stackBase = fresh;
    stackTop = fresh + used;
    stackEnd = fresh + size;
}
inline void pushNode(Node* n) {
    if (stackTop == stackEnd) growStack();
    (stackTop++)->node = ref(n);
}
inline void pushInt(intptr_t v) {
    if (stackTop == stackEnd) growStack();
    (stackTop++)->number = v;
}
inline intptr_t popInt() { return (--stackTop)->number; }
// Pops a saved node into a counted variable, transferring the stack's count.
inline void popInto(Node*& var) {
    Node* n = (--stackTop)->node;
    Node* old = var;
    var = n;
    deref(old);
}
inline void dropNode() { deref((--stackTop)->node); }
// Saves and restores the pending call.
inline void pushPendingCall() {
    pushNode(pendingCallName);
    pushNode(pendingCallProcedure);
    pushNode(pendingCallLine);
}
inline void popPendingCall() {
    popInto(pendingCallLine);
    popInto(pendingCallProcedure);
    popInto(pendingCallName);
}
inline void setPendingCall(Node* name, Node* procedure, Node* line) {
    assign(pendingCallName, name);
    assign(pendingCallProcedure, procedure);
    assign(pendingCallLine, line);
}

// The binding stack: each entry is a variable and the value to put back.
struct Binding {
    Node* word;
    Node* value;
};
std::vector<Binding> bindings;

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

int64_t lastPump = 0;

// The word a call tree calls, when it is a call of a tail primitive.
Node* tailPrimitiveCall(Node* tree) {
    if (!isList(tree) || tree == MissingInput) return nullptr;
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
    bool wasBlocked = inputBlocked;
    inputBlocked = true;
    Answer a = frontEnd->messageBox("Passo singolo", buffer, Buttons::OkCancel);
    inputBlocked = wasBlocked;
    if (a == Answer::Cancel) {
        if (GlobalStep) GlobalStep = false;
        else raiseError(Halted);
    }
}

// True for a call tree of an ordinary primitive (prefix or infix, not a
// macro, tail primitive or special form).
bool plainPrimitiveCall(Node* tree) {
    if (!(nodeType(tree) & ListBit) || tree == MissingInput || !tree) return false;
    Node* w = tree->car;
    if (nodeType(w) != CaseWord) return false;
    Node* p = procedureOf(w);
    uint16_t pt = nodeType(p);
    return (pt == Primitive || pt == InfixPrimitive) && !(flagsOf(w) & ProcMacro) &&
           primDefaultInputs(p) >= 0;
}

// Counts one procedure application, for the status window.
inline void countCall() {
    ++callCount;
    if (StatusOpen && frontEnd) frontEnd->refreshStatusCounters();
}

// True for a call tree of a macro primitive (se, ripeti, ...).
bool macroPrimitiveCall(Node* tree) {
    if (!(nodeType(tree) & ListBit) || tree == MissingInput || !tree) return false;
    Node* w = tree->car;
    return nodeType(w) == CaseWord && nodeType(procedureOf(w)) == MacroPrimitive &&
           (flagsOf(w) & ProcMacro);
}

// A tree whose value needs no machine frame: a constant, a variable, or a
// call of an ordinary primitive whose inputs are simple in turn, nested at
// most MaxSimpleDepth deep (so the host recursion below stays shallow).
constexpr int MaxSimpleDepth = 4;

// A call tree found simple is marked in its first cell's aux (unused in call
// trees) with the mark of its height; the marks are renewed whenever a
// procedure or the flags of a name change, which makes every mark stale.
Node* simpleMarks[MaxSimpleDepth + 1];
uint32_t simpleMarksEpoch = ~0u;

void renewSimpleMarks() {
    if (simpleMarksEpoch == procedureEpoch) return;
    for (Node*& m : simpleMarks) assign(m, cons(nullptr, nullptr));
    simpleMarksEpoch = procedureEpoch;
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
        if (tree->aux == simpleMarks[h]) return h <= room ? h : -1;
    int height = 1;
    for (Node* t = tree->cdr; t; t = t->cdr) {
        int ih = simpleHeight(t->car, room - 1);
        if (ih < 0) return -1;
        if (ih + 1 > height) height = ih + 1;
    }
    setAux(tree, simpleMarks[height]);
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
    Node* outerName = callName;
    size_t outerMark = bindingMark;
    int outerTail = tailState, outerExpectation = valueExpectation;
    Node *savedName = nullptr, *savedProcedure = nullptr, *savedLine = nullptr,
         *savedSilent = nullptr;
    bool stateSet = false;
    auto inputState = [&]() {
        if (!stateSet) {
            // The caller's pending and silent calls move out with their counts.
            stateSet = true;
            ref(outerName);
            savedName = pendingCallName;
            savedProcedure = pendingCallProcedure;
            savedLine = pendingCallLine;
            savedSilent = silentCall;
            pendingCallName = pendingCallProcedure = pendingCallLine = silentCall = nullptr;
        }
        setPendingCall(outerName, runningProcedure, runningLine);
        assign(silentCall, nullptr);
        tailState = -1;
        valueExpectation = 1;
        bindingMark = bindingTop();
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
            assign(callName, word);
            Node* args = ref(evaluateSimpleInputs(tree->cdr));
            v = Unbound;
            if (!throwing()) {
                countCall();
                v = callPrimitive(procedureOf(word), args);
            }
            ref(v);
            deref(args);
            restoreBindings(bindingMark);
            assign(lastCall, word);
            assign(callName, outerName);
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
            assign(lastCall, outerName);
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
        bindingMark = outerMark;
        tailState = outerTail;
        valueExpectation = outerExpectation;
        deref(pendingCallName);
        deref(pendingCallProcedure);
        deref(pendingCallLine);
        deref(silentCall);
        pendingCallName = savedName;
        pendingCallProcedure = savedProcedure;
        pendingCallLine = savedLine;
        silentCall = savedSilent;
        deref(outerName);
    }
    if (head) head->refcount = 0;
    if (throwing()) {
        deref(ref(head));
        return nullptr;
    }
    return head;
}

size_t bindingTop() { return bindings.size(); }

void bindVariable(Node* word) {
    bindings.push_back({ref(word), ref(valueOf(word))});
}

void restoreBindings(size_t mark) {
    while (bindings.size() > mark) {
        Binding b = bindings.back();
        bindings.pop_back();
        setValue(b.word, b.value);
        deref(b.value);
        deref(b.word);
    }
}

bool notLocal(Node* word, size_t frameTop) {
    Node* obj = wordObject(word);
    for (size_t i = bindingMark; i < frameTop && i < bindings.size(); ++i)
        if (wordObject(bindings[i].word) == obj) return false;
    return true;
}

Node* makeContinuation(int label, Node* payload) {
    Node* c = newNode(Continuation);
    c->label = label;
    c->cdr = ref(payload);
    return c;
}

int64_t pollBudget = -1;

bool poll(bool pump) {
    if (pollBudget >= 0 && --pollBudget < 0) HaltPending = true;
    // The clock is read every 16th pumping poll; messages are pumped when
    // 10 ms have passed since the last time.
    static unsigned pollCount = 0;
    if (pump && EventsEnabled && frontEnd && (++pollCount & 15) == 0) {
        int64_t now = coarseMillis();
        if (now - lastPump >= 10) {
            lastPump = now;
            frontEnd->pumpMessages();
        }
    }
    if (HaltPending) {
        HaltPending = false;
        definitionPending = 0;
        if (discardQueuedEventsHook) discardQueuedEventsHook();
        raiseError(Halted);
        return true;
    }
    if (PausePending) {
        PausePending = false;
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
    int saved = valueExpectation;
    valueExpectation = 5;
    ref(list);
    Node* v = evaluate(list, BeginSequence);
    deref(list);
    valueExpectation = saved;
    return v;
}

// The machine. Registers are counted locals; evaluator-wide state is global.
Node* evaluate(Node* list, int start) {
    // Entry: save what this run restores at Done.
    size_t savedMark = bindingMark;
    Node* savedLine = ref(runningLine);
    bindingMark = bindingTop();
    Node* savedCallName = ref(callName);
    Node* savedProcedure = ref(runningProcedure);
    int savedTail = tailState;
    int savedTest = testResult;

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
        pushNode(callName);
        pushInt(testResult);
        pushInt(valueExpectation);
        pushNode(runningProcedure);
        pushNode(callerProcedure);
        pushNode(runningLine);
        pushNode(callerLine);
        pushInt((intptr_t)bindingMark);
        bindingMark = bindingTop();
        tailState = 0;
        pushInt(SequenceContinue);
    };
    // An ordinary primitive called on simple inputs, out of tail position,
    // runs here without a machine frame: it changes none of the state that
    // the frame would save, but for the bindings it restores below.
    // A macro primitive (se, sealtrimenti...) likewise, when it hands back a
    // list: the list's instructions are spliced in as the frame would.
    // Returns the label to go to, or 0 when the instruction needs the frame.
    auto inlineInstruction = [&]() -> int {
        bool macro = macroPrimitiveCall(expr);
        if (!macro && !plainPrimitiveCall(expr)) return 0;
        for (Node* in = cdr(expr); in; in = in->cdr)
            if (!simpleInput(in->car, 0)) return 0;
        Node* outerName = ref(callName);
        size_t outerMark = bindingMark;
        bindingMark = bindingTop();
        tailState = 0;
        Node* word = car(expr);
        assign(callName, word);
        Node* args = ref(evaluateSimpleInputs(cdr(expr)));
        Node* r = Unbound;
        if (!throwing()) {
            countCall();
            int outerExpectation = valueExpectation;
            if (macro) valueExpectation = 1;
            r = callPrimitive(procedureOf(word), args);
            valueExpectation = outerExpectation;
        }
        ref(r);
        deref(args);
        restoreBindings(bindingMark);
        int next = InstructionDone;
        if (macro && !throwing() && nodeType(r) == Continuation) {
            // A loop or catch: build the frames the full path has and let
            // the continuation run from there.
            bindingMark = outerMark;
            assign(callName, outerName);
            saveInstruction();
            assign(callName, word);
            pushInt(valueExpectation);
            pushInt(tailState);
            valueExpectation = 1;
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
                    StopState = MacroReturning;
                    trees = nodeType(r) == Tree ? cdr(r->aux) : nullptr;
                }
                r = reref(r, trees);
            }
        }
        setValueReg(r);
        deref(r);
        bindingMark = outerMark;
        testJustSet = false; // a verifica's result stays in force
        assign(callName, outerName);
        deref(outerName);
        return next;
    };
    // The shared ending of constructs that may stand in tail position: a stop
    // or riporta inside them ends the enclosing procedure. True when the label
    // must fetch at once.
    auto tailEpilogue = [&]() -> bool {
        if (valueExpectation < 4 && tailState != 0) {
            if (StopState == Stopping || StopState == Running) assign(outputValue, Unbound);
            if (StopState == Outputting || StopState == Stopping) {
                StopState = Running;
                setValueReg(outputValue);
                if (value != Unbound && valueExpectation < 2) {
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
            tailState = savedTail;
            testResult = savedTest;
            assign(callName, savedCallName);
            deref(savedCallName);
            assign(runningProcedure, savedProcedure);
            deref(savedProcedure);
            restoreBindings(bindingMark);
            assign(runningLine, savedLine);
            deref(savedLine);
            bindingMark = savedMark;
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
            assign(runningLine, expr);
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
            if (StopState != Running || value != Unbound || rest == nullptr ||
                rest == Unbound) {
                label = fetch();
                break;
            }
            if (nodeType(rest) == BodyLine) {
                assign(runningLine, rest->aux);
                if (GlobalStep || (runningProcedure && isWord(runningProcedure) &&
                                   (flagsOf(runningProcedure) & ProcStepped))) {
                    if (tracing) writeBlanks(consoleOutput, traceDepth - 1);
                    stepDialog(runningLine);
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
                bool inProcedure = runningProcedure != nullptr;
                Node* tp = procedureOf(tailWord);
                if (tp == procedureOf(sw::riporta) || tp == procedureOf(sw::ri)) {
                    setPendingCall(tailWord, runningProcedure, runningLine);
                    assign(silentCall, nullptr);
                    if (valueExpectation == 2 || valueExpectation == 3) {
                        valueExpectation = 1;
                        assign(expr, car(cdr(expr)));
                        tailState = 1;
                        label = DispatchExpr;
                        break;
                    }
                    if (!inProcedure) {
                        raiseError(OnlyInsideProcedure, tailWord);
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                    if (valueExpectation < 4) {
                        valueExpectation = 1;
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
                    if (valueExpectation == 0 || valueExpectation == 3) {
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                    if (valueExpectation < 4) {
                        assign(silentCall, callName);
                        setValueReg(Unbound);
                        label = fetch();
                        break;
                    }
                } else {
                    // .seriporta: its input in tail position, a value optional.
                    assign(expr, car(cdr(expr)));
                    valueExpectation = 5;
                    tailState = 1;
                    label = DispatchExpr;
                    break;
                }
            }
            // An ordinary instruction.
            bool outOfTail = false;
            if (rest == nullptr) {
                if (valueExpectation == 2 || valueExpectation == 4) {
                    assign(silentCall, callName);
                    assign(rest, Unbound);
                    outOfTail = true;
                } else {
                    tailState = 1;
                }
            } else if (rest != Unbound && tailPrimitiveCall(car(rest)) &&
                       procedureOf(tailPrimitiveCall(car(rest))) == procedureOf(sw::stop)) {
                if ((valueExpectation == 0 || valueExpectation == 3) && runningProcedure) {
                    tailState = 1;
                } else if (valueExpectation == 4 || valueExpectation == 5) {
                    outOfTail = true;
                } else {
                    assign(silentCall, callName);
                    tailState = 1;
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
            restoreBindings(bindingMark);
            bindingMark = (size_t)popInt();
            popInto(callerLine);
            popInto(runningLine);
            popInto(callerProcedure);
            popInto(runningProcedure);
            int savedExpectation = (int)popInt();
            int savedTestResult = (int)popInt();
            valueExpectation = savedExpectation;
            if (testJustSet) testJustSet = false;
            else testResult = savedTestResult;
            popInto(callName);
            popInto(rest);
        }
            [[fallthrough]];
        case InstructionDone: {
            if (StopState == MacroReturning) {
                // Splice the macro's instructions in front of what remains.
                Node* spliced = value;
                ref(spliced);
                setValueReg(Unbound);
                StopState = Running;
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
            if (valueExpectation < 4) {
                if (StopState == Stopping || StopState == Running) assign(outputValue, Unbound);
                if (StopState == Outputting || StopState == Stopping) {
                    StopState = Running;
                    setValueReg(outputValue);
                    if (!throwing()) {
                        if (value != Unbound && valueExpectation < 2) {
                            assign(silentCall, sw::riporta);
                            raiseError(DidntOutput, sw::riporta);
                        } else if (value == Unbound && valueExpectation == 1) {
                            assign(silentCall, sw::stop);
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
            if (valueExpectation != 4) raiseError(DidntOutput);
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
            } else if ((t & ListBit) && expr != MissingInput && expr) {
                Node* word = car(expr);
                if (tailState == 1 && nodeType(word) == CaseWord &&
                    (flagsOf(word) & ProcMacro) && isList(procedureOf(word))) {
                    assign(rest, nullptr);
                    saveInstruction();
                }
                assign(callName, word);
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
                pushInt(tailState);
                pushInt((intptr_t)bindingMark);
                pushInt(valueExpectation);
                pushInt(testResult);
                pushPendingCall();
                pushNode(silentCall);
                label = InputLoop;
            } else {
                setValueReg(expr);
                label = fetch();
            }
            break;
        }

        case InputLoop: {
            Node* tree = car(rest);
            bool missing = rest && tree == MissingInput;
            if (missing && !throwing()) raiseError(NotEnoughInputs, callName);
            if (!rest || missing || throwing()) {
                // After the inputs.
                popInto(silentCall);
                popPendingCall();
                testResult = (int)popInt();
                valueExpectation = (int)popInt();
                bindingMark = (size_t)popInt();
                tailState = (int)popInt();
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
                    assign(lastCall, callName);
                    assign(inputs, cons(v, inputs));
                    assign(rest, cdr(rest));
                    break;
                }
            }
            pushNode(inputs);
            pushNode(rest);
            pushNode(callName);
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
                    pushNode(runningProcedure);
                    pushNode(callerProcedure);
                    pushNode(runningLine);
                    pushNode(callerLine);
                }
                pushInt(keeps);
            }
            bindingMark = bindingTop();
            tailState = -1;
            valueExpectation = 1;
            setPendingCall(callName, runningProcedure, runningLine);
            assign(silentCall, nullptr);
            pushInt(AccumulateInput);
            assign(expr, tree);
            label = DispatchExpr;
            break;
        }

        case AccumulateInput: {
            restoreBindings(bindingMark);
            if (!popInt()) {
                popInto(callerLine);
                popInto(runningLine);
                popInto(callerProcedure);
                popInto(runningProcedure);
            }
            assign(lastCall, callName);
            popInto(callName);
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
            Node* word = callName;
            assign(proc, procedureOf(word));
            if (flagsOf(word) & ProcMacro) {
                pushInt(valueExpectation);
                pushInt(tailState);
                valueExpectation = 1;
                pushInt(MacroReturn);
            }
            if (proc == Unbound) {
                if (runningProcedure && isWord(runningProcedure)) untreeifyProcedure(runningProcedure);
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
            tracing = GlobalTrace || (!isList(word) && (flagsOf(word) & ProcTraced));
            if (tracing) {
                writeBlanks(writeStream, traceDepth);
                ++traceDepth;
                printFormatted(writeStream, "( %s ", word);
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
                    printValue(writeStream, q);
                    freeIfUnowned(q);
                    printChar(writeStream, ' ');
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
                        pushNode(callName);
                        pushInt((intptr_t)bindingMark);
                        pushNode(runningProcedure);
                        pushNode(callerProcedure);
                        pushNode(runningLine);
                        pushNode(callerLine);
                        pushNode(silentCall);
                        pushPendingCall();
                        pushInt(testResult);
                        pushInt(valueExpectation);
                        pushNode(formals);
                        pushNode(inputs);
                        pushNode(proc);
                        pushInt((intptr_t)frameTop);
                        pushInt(tracing);
                        bindingMark = bindingTop();
                        tailState = -1;
                        valueExpectation = 1;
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
            restoreBindings(bindingMark);
            tracing = popInt();
            frameTop = (size_t)popInt();
            popInto(proc);
            popInto(inputs);
            popInto(formals);
            valueExpectation = (int)popInt();
            testResult = (int)popInt();
            popPendingCall();
            popInto(silentCall);
            popInto(callerLine);
            popInto(runningLine);
            popInto(callerProcedure);
            popInto(runningProcedure);
            bindingMark = (size_t)popInt();
            popInto(callName);
            setValue(intern(car(car(formals))), value);
            setValueReg(Unbound);
            assign(actuals, nullptr);
            assign(formals, cdr(formals));
            label = BindFormals;
            break;
        }

        case RunBody: {
            if (poll(false) || throwing()) {
                if (tracing) --traceDepth;
                setValueReg(Unbound);
                label = fetch();
                break;
            }
            Node* word = callName;
            tracing = GlobalTrace || (!isList(word) && (flagsOf(word) & ProcTraced));
            if (tracing) {
                if (!throwing()) printChar(writeStream, ')');
                printNewline(writeStream);
                pushNode(word);
                pushInt(TraceExit);
            }
            setValueReg(Unbound);
            assign(callerProcedure, runningProcedure);
            if (!isList(word)) assign(runningProcedure, word);
            assign(callerLine, runningLine);
            assign(runningLine, nullptr);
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
            if (!throwing()) StopState = Running;
            assign(outputValue, Unbound);
            valueExpectation = valueExpectation == 1 ? 2 : valueExpectation == 5 ? 3 : 0;
            label = SequenceLoop;
            break;
        }

        case TraceExit: {
            popInto(callName);
            --traceDepth;
            if (!throwing()) {
                writeBlanks(writeStream, traceDepth);
                printValue(writeStream, callName);
                if (value == Unbound) {
                    printText(writeStream, " ferma\n");
                } else {
                    Node* q = maybeQuote(value);
                    printFormatted(writeStream, " riporta %s\n", q);
                    freeIfUnowned(q);
                }
            }
            label = fetch();
            break;
        }

        case MacroReturn: {
            tailState = (int)popInt();
            valueExpectation = (int)popInt();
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
            if (tailState == 0) {
                Node* l = value;
                ref(l);
                makeTree(l);
                if (throwing()) {
                    setValueReg(Unbound); // an error in the list stops the line
                } else {
                    StopState = MacroReturning;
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
                    Node* p = defineProcedure(Args(nullptr, 0), what, -1);
                    if (throwing() || p == Unbound) {
                        freeIfUnowned(p);
                        label = fetch();
                        break;
                    }
                    assign(proc, p);
                    assign(callName, what);
                    tracing = GlobalTrace;
                    if (tracing) {
                        writeBlanks(writeStream, traceDepth);
                        ++traceDepth;
                        printFormatted(writeStream, "( %s ", what);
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
                bindingMark = bindingTop();
                Node* exprList = cdr(what);
                if (tailState == 0) {
                    Node* l = exprList;
                    makeTree(l);
                    if (throwing()) {
                        setValueReg(Unbound);
                    } else {
                        StopState = MacroReturning;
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
                pushNode(templateInputs);
                assign(templateInputs, inputs);
                makeTree(what);
                if (nodeType(what) != Tree) {
                    popInto(templateInputs);
                    label = fetch();
                    break;
                }
                pushPendingCall();
                pushNode(silentCall);
                pushInt(valueExpectation);
                pushInt(tailState);
                pushInt(TemplateDone);
                valueExpectation = 5;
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
            assign(callName, word);
            if (procedureOf(word) == Unbound && autoloadHook && word != EmptyWord)
                autoloadHook(word);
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
            tailState = (int)popInt();
            valueExpectation = (int)popInt();
            popInto(silentCall);
            popPendingCall();
            tailEpilogue();
            popInto(templateInputs);
            label = fetch();
            break;
        }

        case BeginRunResult:
            pushInt(valueExpectation);
            pushInt(RunResultDone);
            valueExpectation = 5;
            assign(expr, value);
            label = BeginSequence;
            break;

        case RunResultDone:
            valueExpectation = (int)popInt();
            if (value == Unbound) setValueReg(nullptr);
            else setValueReg(cons(value, nullptr));
            label = fetch();
            break;

        case BeginRepeat: {
            // value = (count . list)
            repeatLeft = car(value) ? car(value)->intValue : 0;
            assign(repeatList, cdr(value));
            repeatCount = 1;
            label = RepeatIteration;
            break;
        }

        case RepeatIteration: {
            setValueReg(Unbound);
            if (repeatLeft == 0) {
                // The enclosing loop of this run gets its count back.
                if (outerValid) repeatCount = outerCount;
                label = fetch();
                break;
            }
            pushInt(repeatLeft);
            pushNode(repeatList);
            pushInt(outerValid);
            pushInt(outerCount);
            outerValid = true;
            outerCount = repeatCount;
            pushInt(repeatCount);
            pushInt(valueExpectation);
            pushInt(tailState);
            valueExpectation = 4;
            pushInt(RepeatContinue);
            assign(expr, repeatList);
            label = BeginSequence;
            break;
        }

        case RepeatContinue: {
            if (value != Unbound && !throwing()) raiseError(UnusedValue, value);
            tailState = (int)popInt();
            valueExpectation = (int)popInt();
            repeatCount = (int32_t)popInt();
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
                ++repeatCount;
            }
            poll(true);
            if (StopState == Running) {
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
            pushNode(silentCall);
            pushPendingCall();
            pushInt(valueExpectation);
            pushInt(tailState);
            pushInt(CatchDone);
            valueExpectation = 5;
            assign(expr, l);
            deref(l);
            label = BeginSequence;
            break;
        }

        case CatchDone: {
            tailState = (int)popInt();
            valueExpectation = (int)popInt();
            popPendingCall();
            popInto(silentCall);
            popInto(catchTag);
            if (tailEpilogue()) {
                label = fetch();
                break;
            }
            if (throwing() && compareWords(throwTag, catchTag, true) == 0) {
                assign(throwTag, nullptr);
                StopState = Running;
                setValueReg(outputValue);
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
        StopState = Outputting;
        assign(outputValue, in[0]);
    }
    return Unbound;
}

Node* prim_stop(Args) {
    if (!throwing()) StopState = Stopping;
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
    Node* l = templateInputs;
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
