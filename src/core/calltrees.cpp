// Call facts, and the compiled form of simple inputs.
#include "core/calltrees.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "core/errors.h"
#include "core/interpreter.h"

namespace brivel {

void proceduresChanged() { ++vm.objects.procedureEpoch; }

namespace {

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

// The nesting height of a simple tree (0 for a constant), or -1 when the
// tree is not simple within the room given. Trees whose facts are not cached
// yet are looked at without caching them, room by room, so the host
// recursion stays within MaxSimpleDepth.
int boundedHeight(Node* tree, int room) {
    uint16_t tt = nodeType(tree);
    if (tt == Array) return -1;
    // The empty list (an input of nothing, as in ":+\") is a constant.
    if (!tree || !(tt & ListBit)) return 0;
    if (room <= 0) return -1;
    int height;
    if (int facts = cachedFacts(tree)) {
        height = factHeight(facts);
    } else {
        if (!plainPrimitiveCall(tree)) return -1;
        height = 1;
        for (Node* t = tree->cdr; t; t = t->cdr) {
            int ih = boundedHeight(t->car, room - 1);
            if (ih < 0) return -1;
            if (ih + 1 > height) height = ih + 1;
        }
    }
    return height <= room ? height : -1;
}

} // namespace

// One step of a compiled input program. The names it carries are what the
// machine's registers hold when the step raises an error or calls its
// handler, so that messages and error actions see what the tree walk gave
// them: the call the step's value goes to (the call's name meanwhile), the
// last call's name before it, and the last call's name left when a throw
// ends the inputs at the step.
struct SimpleOp {
    // A call is a Step (an integer step for two integers), a Quiet one (a
    // quiet handler), a Count (iterazioni, read from the repeat count), an
    // Item or a Join (elemento and parola on two inputs, which have steps of
    // their own for their usual call), or an ordinary Call. A Pair stands before a Step whose two
    // inputs are constants or variables, the three steps it takes the place of after it, and a
    // Second before a Step whose second input alone is one, the two steps after it (see runCode).
    enum Kind : uint8_t {
        Constant,
        Variable,
        Step,
        Quiet,
        Count,
        Item,
        Join,
        Call,
        Pair,
        Second
    } kind;
    IntegerOp code; // a Step's, a Pair's and a Second's
    uint8_t exec;   // what runCode does: the kind, and an integer step's code
    bool quiet;     // a Step whose handler is a quiet one too
    // A Step or Count whose output goes to an integer step: an integer it
    // gives stays bare (see runCode).
    bool keep;
    // A Pair's: which of its inputs are variables (bit 0 the first, bit 1
    // the second); a Second's: bit 1 when its input is a variable.
    uint8_t variables;
    int32_t inputs;   // a call's
    Node* node;       // the constant, the variable's case word, the call's word
    Node* outer;      // the call it is an input of (null: the one being made)
    Node* lastBefore; // the last call's name at its error or handler (Unbound: as it is)
    Node* unwind;     // the last call's name when a throw ends the inputs here
    Node* second;     // a Pair's second input (its first is in node), a Second's
};

// The most values a program's inputs give in the direct form.
constexpr int DirectMost = 4;

// A tree's program: the steps of its inputs, then, for a simple tree, its own
// call. Its pointers are uncounted: they point into the tree that holds the
// block, or at case words, which the object table keeps for good.
struct SimpleCode {
    uint32_t inputSteps;
    uint32_t steps;
    uint32_t depth; // the most values the program has on the stack at once
    bool bare;      // some step keeps its output bare
    // The inputs alone in the direct form, when they are at most DirectMost
    // constants and variables with at most one Pair among them (see
    // directInputs): the function of its count of values and the Pair's
    // place in directShapes (0: none).
    uint8_t shape;
    Node* lastAfter; // the last call's name after the inputs (Unbound: as it is)
    Node* self;      // the tree's word: the last call's name after the whole
    // What runs the inputs alone: runCode, or the function of the direct
    // form's shape.
    bool (*inputs)(Node* block, InputSlots& out);
    SimpleOp op[1];
};

namespace {

// What runCode does for a step: one code for each kind, and for the three
// kinds of integer step one for each operation.
enum : uint8_t {
    ExecConstant,
    ExecVariable,
    ExecQuiet,
    ExecCount,
    ExecItem,
    ExecJoin,
    ExecCall,
    ExecStep,
    ExecPair = ExecStep + IntegerOpCount,
    ExecSecond = ExecPair + IntegerOpCount,
};

uint8_t execOf(const SimpleOp& op) {
    switch (op.kind) {
    case SimpleOp::Constant: return ExecConstant;
    case SimpleOp::Variable: return ExecVariable;
    case SimpleOp::Quiet: return ExecQuiet;
    case SimpleOp::Count: return ExecCount;
    case SimpleOp::Item: return ExecItem;
    case SimpleOp::Join: return ExecJoin;
    case SimpleOp::Call: return ExecCall;
    case SimpleOp::Step: return uint8_t(ExecStep + int(op.code));
    case SimpleOp::Pair: return uint8_t(ExecPair + int(op.code));
    case SimpleOp::Second: return uint8_t(ExecSecond + int(op.code));
    }
    return ExecCall;
}

// The longest program compiled; a longer one is walked as a tree.
constexpr size_t MostSteps = 1 << 16;

// The bytes of a program of that many steps.
size_t codeBytes(size_t steps) { return offsetof(SimpleCode, op) + steps * sizeof(SimpleOp); }

// The integer step's operation of a call of the word on n inputs, if it has
// one.
bool stepOf(Node* word, int32_t n, IntegerOp& code) {
    if (n != 2) return false;
    Handler h = procedureOf(word)->handler;
    const IntegerStepTable& table = arithmeticIntegerSteps;
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].handler == h) {
            code = table.rows[i].op;
            return true;
        }
    }
    return false;
}

// True when the word's handler is a quiet one.
bool quiet(Node* word) {
    Handler h = procedureOf(word)->handler;
    for (const QuietHandlers* table :
         {&controlQuietHandlers, &listQuietHandlers, &arithmeticQuietHandlers})
        for (size_t i = 0; i < table->count; ++i)
            if (table->handlers[i] == h) return true;
    return false;
}

// The step of a call of the word on n inputs; toStep when its output goes to
// an integer step.
SimpleOp callOp(Node* word, int32_t n, Node* outer, Node* last, Node* unwind, bool toStep) {
    IntegerOp code = IntegerOp::Sum;
    bool step = stepOf(word, n, code);
    bool q = quiet(word);
    Handler h = procedureOf(word)->handler;
    SimpleOp::Kind kind = step                                     ? SimpleOp::Step
                          : q && n == 0 && h == repeatCountHandler ? SimpleOp::Count
                          : q                                      ? SimpleOp::Quiet
                          : n == 2 && h == arrayItemHandler        ? SimpleOp::Item
                          : n == 2 && h == joinHandler             ? SimpleOp::Join
                                                                   : SimpleOp::Call;
    bool keep = toStep && (kind == SimpleOp::Step || kind == SimpleOp::Count);
    return {kind, code, 0, q, keep, 0, n, word, outer, last, unwind, nullptr};
}

struct Compiler {
    std::vector<SimpleOp> ops;
    Node* last = Unbound;
    uint32_t depth = 0;
    uint32_t most = 0;
    void pushed(int32_t taken) {
        depth = depth - taken + 1;
        if (depth > most) most = depth;
    }

    // One input tree, simple; outer is the call it is an input of, top the
    // call among the inputs being compiled that it belongs to, toStep true
    // when outer is an integer step among them.
    void input(Node* tree, Node* outer, Node* top, bool toStep) {
        uint16_t tt = nodeType(tree);
        if ((tt & ListBit) && tree) {
            Node* w = tree->car;
            int32_t n = 0;
            for (Node* t = tree->cdr; t; t = t->cdr)
                ++n;
            IntegerOp code;
            bool step = stepOf(w, n, code);
            for (Node* t = tree->cdr; t; t = t->cdr)
                input(t->car, w, top ? top : w, step);
            ops.push_back(callOp(w, n, outer, last, top ? top : w, toStep));
            pushed(n);
            last = w;
            return;
        }
        SimpleOp op{SimpleOp::Constant, IntegerOp::Sum, 0, false, false, 0, 0, tree, outer, last,
                    top ? top : outer,  nullptr};
        if (tt == QuotedWord) {
            op.node = tree->car;
        } else if (tt == ColonWord) {
            op.kind = SimpleOp::Variable;
            op.node = caseWordOf(tree->car);
        }
        ops.push_back(op);
        pushed(0);
        last = outer;
    }
};

// Puts a Pair before each Step of the inputs whose two inputs are constants
// or variables (`:n - 1`, `:i * :i`), and a Second before each other Step of
// the inputs whose second input is one (`resto (:acc + :n) 1000003`). The
// tree's own call (after inputSteps) gets neither, so that the inputs alone
// end where they did.
void pairSteps(std::vector<SimpleOp>& ops, size_t& inputSteps) {
    auto operand = [&](size_t i) {
        return ops[i].kind == SimpleOp::Constant || ops[i].kind == SimpleOp::Variable;
    };
    auto variable = [&](size_t i) { return ops[i].kind == SimpleOp::Variable ? 1 : 0; };
    std::vector<SimpleOp> paired;
    size_t pairedInputs = 0;
    size_t pairSecond = SIZE_MAX; // the second input of the last Pair
    for (size_t i = 0; i < ops.size(); ++i) {
        if (i + 2 < inputSteps && operand(i) && operand(i + 1) &&
            ops[i + 2].kind == SimpleOp::Step) {
            pairSecond = i + 1;
            SimpleOp pair = ops[i + 2];
            pair.kind = SimpleOp::Pair;
            pair.node = ops[i].node;
            pair.second = ops[i + 1].node;
            pair.variables = uint8_t(variable(i) | variable(i + 1) << 1);
            paired.push_back(pair);
            ++pairedInputs;
        } else if (i + 1 < inputSteps && i != pairSecond && operand(i) &&
                   ops[i + 1].kind == SimpleOp::Step) {
            SimpleOp second = ops[i + 1];
            second.kind = SimpleOp::Second;
            second.second = ops[i].node;
            second.variables = uint8_t(variable(i) << 1);
            paired.push_back(second);
            ++pairedInputs;
        }
        paired.push_back(ops[i]);
        if (i < inputSteps) ++pairedInputs;
    }
    ops.swap(paired);
    inputSteps = pairedInputs;
}

// What stands at the special place of a direct program: an integer step
// on two values (a Pair and the three steps it stands for), elemento of two
// values, the same under a test (a quiet handler of one input that makes no
// cell: vuoto?, parola?, lista?), a test of one value, or elemento (under a
// test or not) whose index is an integer step on iterazioni and a value
// (`vuoto? elemento iterazioni + 1 :v`), a Pair whose integer goes with one
// more value into a second integer step (`resto (:acc + :n) 1000003`), or a
// Pair followed by such a chain, which gives two values
// (`:n - 1 resto (:acc + :n) 1000003`).
enum DirectSpecial : int {
    DirectPair,
    DirectItem,
    DirectItemTest,
    DirectTest,
    DirectCountItem,
    DirectCountItemTest,
    DirectChain,
    DirectPairChain,
    DirectSpecials
};

// The steps after a special's first that it stands for.
constexpr int specialWidth(int special) {
    constexpr int widths[] = {3, 2, 3, 1, 5, 6, 6, 10};
    return widths[special];
}

// The values a special gives.
constexpr int specialValues(int special) { return special == DirectPairChain ? 2 : 1; }

// True for a call of a test on one input.
bool testOp(const SimpleOp& op) {
    if (op.kind != SimpleOp::Quiet || op.inputs != 1) return false;
    Handler h = procedureOf(op.node)->handler;
    const QuietHandlers& table = listTestHandlers;
    return std::find(table.handlers, table.handlers + table.count, h) !=
           table.handlers + table.count;
}

// The direct form's shape of the first inputSteps steps (0: none).
uint8_t directShape(const std::vector<SimpleOp>& ops, size_t inputSteps) {
    auto operand = [&](size_t i) {
        return i < inputSteps &&
               (ops[i].kind == SimpleOp::Constant || ops[i].kind == SimpleOp::Variable);
    };
    // A Pair at i whose integer goes into the Second's step after it.
    auto chain = [&](size_t i) {
        return i + 6 < inputSteps && ops[i].kind == SimpleOp::Pair && ops[i + 3].keep &&
               ops[i + 4].kind == SimpleOp::Second && !ops[i + 6].keep;
    };
    int count = 0;
    int pairAt = DirectMost;
    int special = DirectPair;
    for (size_t i = 0; i < inputSteps; ++i) {
        const SimpleOp& op = ops[i];
        if (count == DirectMost) return 0;
        bool free = pairAt == DirectMost;
        if (free && operand(i) && operand(i + 1) && i + 2 < inputSteps &&
            ops[i + 2].kind == SimpleOp::Item) {
            pairAt = count++;
            special = i + 3 < inputSteps && testOp(ops[i + 3]) ? DirectItemTest : DirectItem;
            i += specialWidth(special);
        } else if (free && ops[i].kind == SimpleOp::Count && ops[i].keep && i + 5 < inputSteps &&
                   ops[i + 1].kind == SimpleOp::Second && !ops[i + 3].keep && operand(i + 4) &&
                   ops[i + 5].kind == SimpleOp::Item) {
            // iterazioni, the Second, its value and the Step it stands
            // before, the thing, elemento.
            pairAt = count++;
            special =
                i + 6 < inputSteps && testOp(ops[i + 6]) ? DirectCountItemTest : DirectCountItem;
            i += specialWidth(special);
        } else if (free && operand(i) && i + 1 < inputSteps && testOp(ops[i + 1])) {
            pairAt = count++;
            special = DirectTest;
            i += specialWidth(special);
        } else if (operand(i)) {
            ++count;
        } else if (free && op.kind == SimpleOp::Pair && count + 1 < DirectMost &&
                   !ops[i + 3].keep && chain(i + 4)) {
            pairAt = count;
            count += 2;
            special = DirectPairChain;
            i += specialWidth(special);
        } else if (free && chain(i)) {
            pairAt = count++;
            special = DirectChain;
            i += specialWidth(special);
        } else if (op.kind == SimpleOp::Pair && free && i + 3 < inputSteps && !ops[i + 3].keep) {
            pairAt = count++;
            i += specialWidth(DirectPair);
        } else {
            return 0;
        }
    }
    if (!count) return 0;
    return uint8_t(1 + (special * DirectMost + count - 1) * (DirectMost + 1) + pairAt);
}

using InputsRunner = bool (*)(Node* block, InputSlots& out);
InputsRunner inputsRunner(uint8_t shape);

// The program of a call tree whose inputs are all simple, with its own call
// when it is simple itself; null when it would be too long or memory is out.
SimpleCode* compile(Node* tree, bool simple) {
    Compiler c;
    Node* w = tree->car;
    for (Node* t = tree->cdr; t; t = t->cdr)
        c.input(t->car, w, nullptr, false);
    size_t inputSteps = c.ops.size();
    Node* lastAfter = c.last;
    if (simple) {
        int32_t n = 0;
        for (Node* t = tree->cdr; t; t = t->cdr)
            ++n;
        c.ops.push_back(callOp(w, n, nullptr, c.last, w, false));
        c.pushed(n);
    }
    pairSteps(c.ops, inputSteps);
    if (c.ops.empty() || c.ops.size() > MostSteps) return nullptr;
    auto* code = static_cast<SimpleCode*>(allocAccounted(codeBytes(c.ops.size())));
    if (!code) return nullptr;
    code->inputSteps = uint32_t(inputSteps);
    code->steps = uint32_t(c.ops.size());
    code->depth = c.most;
    code->lastAfter = lastAfter;
    code->self = w;
    code->bare = false;
    for (SimpleOp& op : c.ops) {
        op.exec = execOf(op);
        code->bare = code->bare || op.keep;
    }
    code->shape = directShape(c.ops, inputSteps);
    code->inputs = inputsRunner(code->shape);
    std::copy(c.ops.begin(), c.ops.end(), code->op);
    return code;
}

} // namespace

int findCallFacts(Node* tree) {
    if (tree == vm.machine.MissingInput) return FactsKnown;
    int kind = OtherCall;
    bool keeps = false;
    Node* w = tree->car;
    if (nodeType(w) == CaseWord) {
        Node* p = procedureOf(w);
        uint16_t pt = nodeType(p);
        bool macroFlag = flagsOf(w) & ProcMacro;
        if (plainPrimitiveCall(tree)) kind = PlainCall;
        else if (pt == MacroPrimitive && macroFlag) kind = MacroCall;
        else if (pt == TailPrimitive) {
            if (p == procedureOf(sw::riporta) || p == procedureOf(sw::ri)) kind = OutputCall;
            else if (p == procedureOf(sw::stop)) kind = StopCall;
            else kind = OptionalOutputCall;
        } else if (macroFlag && isList(p)) kind = UserMacroCall;
        keeps = pt == Primitive && !macroFlag;
    }
    bool inputsSimple = true;
    int height = kind == PlainCall ? 1 : -1;
    for (Node* t = tree->cdr; t; t = t->cdr) {
        if (boundedHeight(t->car, MaxSimpleDepth) < 0) inputsSimple = false;
        if (height < 0) continue;
        int ih = boundedHeight(t->car, MaxSimpleDepth - 1);
        if (ih < 0) height = -1;
        else if (ih + 1 > height) height = ih + 1;
    }
    int facts = FactsKnown | kind | ((height + 1) << HeightShift) |
                (inputsSimple ? InputsSimple : 0) | (keeps ? KeepsRunning : 0);
    // Only call trees (Cons cells) keep what is found; a block grown stale
    // is replaced, never changed, since a program of it may be running.
    if (tree->type == Cons && (!tree->aux || tree->aux->type == CodeBlock) && !vm.memory.overCap) {
        Node* block = newNode(CodeBlock);
        block->marks.facts = facts;
        block->marks.epoch = vm.objects.procedureEpoch;
        if (inputsSimple) block->code = compile(tree, height >= 1);
        setAux(tree, block);
    }
    return facts;
}

namespace {

// The value of a constant or variable input; NoValue is raised while a
// variable has none (the error action may supply one).
Node* constantValue(Node* tree) {
    uint16_t tt = nodeType(tree);
    if (tt == QuotedWord) return tree->car;
    if (tt != ColonWord) return tree;
    Node* word = caseWordOf(tree->car);
    Node* v = valueOf(word);
    while (v == Unbound && !throwing())
        v = raiseError(NoValue, word);
    return v;
}

// The caller's state that an input's evaluation changes, kept while the
// inputs run.
struct CallerState {
    size_t mark;
    int tail;
    ValueExpectation expectation;
    Node* silent;
    // Keeps the caller's state; its silent call moves out with its count.
    void keep() {
        mark = vm.machine.bindingMark;
        tail = vm.machine.tailState;
        expectation = vm.machine.valueExpectation;
        silent = vm.machine.silentCall;
        vm.machine.silentCall = nullptr;
    }
    void restore() const {
        vm.machine.bindingMark = mark;
        vm.machine.tailState = tail;
        vm.machine.valueExpectation = expectation;
        deref(vm.machine.silentCall);
        vm.machine.silentCall = silent;
    }
};

// The state an input's evaluation has: no silent call, no tail position, a
// value wanted, a binding mark of its own.
inline void setInputState() {
    assign(vm.machine.silentCall, nullptr);
    vm.machine.tailState = -1;
    vm.machine.valueExpectation = ValueWanted;
    vm.machine.bindingMark = bindingTop();
}

// The input state, set before a call or an error (constants with a value
// change nothing, so they need none of it); the caller's comes back when
// the inputs are done.
class InputState {
public:
    InputState() = default;
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;
    void operator()() {
        // Nothing before the first call or error changes the caller's
        // state, which is kept from here.
        if (!set_) {
            set_ = true;
            caller_.keep();
        }
        setInputState();
    }
    void restore() {
        if (!set_) return;
        set_ = false;
        caller_.restore();
    }

private:
    CallerState caller_{};
    bool set_ = false;
};

// The pending call, recorded for the one error that reports it ("... non ha
// riportato nulla a ..."), while that error is raised; the pending call it
// replaces comes back afterwards.
class PendingCallScope {
public:
    PendingCallScope(Node* name, Node* procedure, Node* line)
        : name_(vm.machine.pendingCallName), procedure_(vm.machine.pendingCallProcedure),
          line_(vm.machine.pendingCallLine) {
        // The count on the line it replaces moves to line_.
        vm.machine.pendingCallName = name;
        vm.machine.pendingCallProcedure = procedure;
        vm.machine.pendingCallLine = ref(line);
    }
    ~PendingCallScope() {
        deref(vm.machine.pendingCallLine);
        vm.machine.pendingCallName = name_;
        vm.machine.pendingCallProcedure = procedure_;
        vm.machine.pendingCallLine = line_;
    }
    PendingCallScope(const PendingCallScope&) = delete;
    PendingCallScope& operator=(const PendingCallScope&) = delete;

private:
    Node* name_;
    Node* procedure_;
    Node* line_;
};

// The inputs of a simple call of height 1, all constants and variables, into
// out, as evaluateSimpleInputs gives them; the first variable without a
// value hands the rest over to it, which raises the error.
bool leafInputs(Node* tree, InputSlots& out) {
    Node* t = tree->cdr;
    for (; t; t = t->cdr) {
        Node* input = t->car;
        uint16_t tt = nodeType(input);
        Node* v = input;
        if (tt == QuotedWord) v = input->car;
        else if (tt == ColonWord && (v = valueOf(caseWordOf(input->car))) == Unbound) break;
        out.adopt(ref(v));
    }
    if (t != tree->cdr) assign(vm.machine.lastCall, vm.machine.callName);
    return t ? evaluateSimpleInputs(t, -1, out) : true;
}

// True while the name still names an ordinary primitive that can take that
// many inputs (at least the least it needs: an infix operator's row counts
// its right side alone): a procedure may change while a call's inputs are
// evaluated (an error action may change it), and a tree built for a
// primitive must not call what it names now as a handler.
bool stillPlain(Node* word, int32_t inputs) {
    Node* p = procedureOf(word);
    uint16_t pt = nodeType(p);
    return (pt == Primitive || pt == InfixPrimitive) && !(flagsOf(word) & ProcMacro) &&
           primDefaultInputs(p) >= 0 && inputs >= primMinInputs(p);
}

} // namespace

// Evaluates the first count input trees (all simple; -1 for all) of the call
// being made into out, in order, each with the state an input's evaluation
// has; puts the caller's state back. False after a throw. Constants with a
// value change no state, so the input state is set up only for a call or an
// error. The pending call is only ever read by the error that says an input
// gave no value, so it is recorded here only when that error is raised: the
// primitives called here run no Logo code that could raise it against it.
bool evaluateSimpleInputs(Node* trees, int count, InputSlots& out) {
    Node* outerName = vm.machine.callName;
    InputState inputState;
    for (Node* t = trees; t && count != 0 && !throwing(); t = t->cdr, --count) {
        Node* tree = t->car;
        uint16_t tt = nodeType(tree);
        Node* v;
        // A call tree; the empty list is a constant.
        if ((tt & ListBit) && tree) {
            inputState();
            Node* word = tree->car;
            // The register's count on the caller's name moves to held while
            // the call runs, which keeps that name (a procedure text that
            // applica runs) alive.
            Node* held = vm.machine.callName;
            vm.machine.callName = ref(word);
            {
                InputSlots args;
                v = Unbound;
                bool given = factHeight(callFacts(tree)) == 1
                                 ? leafInputs(tree, args)
                                 : evaluateSimpleInputs(tree->cdr, -1, args);
                // A procedure changed by an input (an error action, say)
                // may no longer be the primitive the tree was built for.
                if (given && stillPlain(word, args.size())) {
                    countCall();
                    v = callOnSlots(procedureOf(word), args);
                } else if (given) {
                    v = raiseError(DontKnowHow, word);
                }
                ref(v);
            }
            unbindTo(vm.machine.bindingMark);
            assign(vm.machine.lastCall, word);
            Node* called = vm.machine.callName;
            vm.machine.callName = held;
            deref(called);
            if (held != outerName) assign(vm.machine.callName, outerName);
        } else {
            if (tt == QuotedWord) v = tree->car;
            else if (tt == ColonWord) v = valueOf(caseWordOf(tree->car));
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
            PendingCallScope pending(outerName, vm.machine.runningProcedure,
                                     vm.machine.runningLine);
            while (!throwing() && v == Unbound)
                v = reref(v, raiseError(DidntOutput));
        }
        if (!throwing()) out.adopt(v);
        else deref(v);
    }
    inputState.restore();
    return !throwing();
}

void freeSimpleCode(SimpleCode* code) {
    if (code) freeAccounted(code, codeBytes(code->steps));
}

namespace {

// A bare integer: the output of an integer step (or iterazioni) that only
// an integer step reads, held in its value slot as the integer itself,
// shifted up one bit and tagged in the low one, with no cell. Cells are
// aligned, so no cell's address has that bit. Nothing but the program sees a
// bare integer: a handler's inputs, an error (whose action may count the
// cells in use) and the end of the run get cells for them first.
static_assert(sizeof(uintptr_t) >= 8 && alignof(Node) >= 2);
inline Node* bare(int64_t v) {
    return reinterpret_cast<Node*>((uintptr_t(uint32_t(int32_t(v))) << 1) | 1);
}
inline bool isBare(const Node* p) { return reinterpret_cast<uintptr_t>(p) & 1; }
inline int32_t bareValue(const Node* p) {
    return int32_t(uint32_t(reinterpret_cast<uintptr_t>(p) >> 1));
}
// The integer a value slot holds, bare or in a cell.
inline bool integerOf(const Node* p, int32_t& v) {
    if (isBare(p)) {
        v = bareValue(p);
        return true;
    }
    if (nodeType(p) != IntegerWord) return false;
    v = p->intValue;
    return true;
}
// Drops a value slot's count.
inline void release(Node* p) {
    if (!isBare(p)) deref(p);
}

// One run of a block's program: what the slow paths of its steps share. The
// registers are left alone until the first slow path (a handler's call, an
// error), which starts the run's own state; finish puts the caller's back.
struct CodeRun {
    CodeRun(Node* b, InputSlots& slots) : block(b), out(slots), base(slots.size()) {}
    Node* block;
    InputSlots& out;
    int base; // the first of the run's values in out
    bool started = false;
    // Kept at the start: the call's name at entry (counted) and the
    // caller's state.
    Node* entryName;
    CallerState caller;

    // The state of an input's evaluation, for a slow path.
    void start() {
        if (!started) {
            started = true;
            entryName = ref(vm.machine.callName);
            caller.keep();
        }
        setInputState();
    }
    // The registers as the tree walk has them when a step raises an error
    // or calls a handler: the call's name, and the last call's name.
    void names(Node* name, Node* last) {
        assign(vm.machine.callName, name ? name : entryName);
        if (last != Unbound) assign(vm.machine.lastCall, last);
    }
    // After a start: the count held on the entry name goes back to the
    // register, and the caller's state comes back.
    void finish() {
        Node* name = vm.machine.callName;
        vm.machine.callName = entryName;
        deref(name);
        caller.restore();
    }
    bool current() const { return block->marks.epoch == vm.objects.procedureEpoch; }
    Node** first() { return out.topSlots(out.size() - base); }
    // Gives the bare integers among from..to their cells, before a handler
    // sees them or anything runs Logo code; false after a throw ("fuori
    // spazio").
    [[gnu::noinline]] bool clothe(Node** from, Node** to);
    // After a throw: the bare integers among the run's values are dropped.
    [[gnu::noinline]] void dropBare();
    // A variable without a value: the error, as the tree walk raises it,
    // whose action may give one. False after a throw.
    [[gnu::noinline]] bool missingValue(const SimpleOp* op);
    // A call through its handler, with the bookkeeping around it (called:
    // the call made already, which gave nothing). False after a throw.
    [[gnu::noinline]] bool call(const SimpleOp* op, bool called);
};

bool CodeRun::clothe(Node** from, Node** to) {
    for (Node** p = from; p != to; ++p)
        if (isBare(*p)) *p = ref(makeInteger(bareValue(*p)));
    return !throwing();
}

void CodeRun::dropBare() {
    for (Node** p = first(); p != out.topSlots(0); ++p)
        if (isBare(*p)) *p = nullptr;
}

bool CodeRun::missingValue(const SimpleOp* op) {
    if (block->code->bare && !clothe(first(), out.topSlots(0))) return false;
    start();
    names(op->outer, op->lastBefore);
    Node* v = Unbound;
    while (v == Unbound && !throwing())
        v = raiseError(NoValue, op->node);
    if (throwing()) return false;
    out.adopt(ref(v));
    return true;
}

bool CodeRun::call(const SimpleOp* op, bool called) {
    if (block->code->bare && !clothe(first(), out.topSlots(0))) return false;
    start();
    names(op->node, op->lastBefore);
    Node* v = Unbound;
    if (called) {
        // The step counted as the call.
    } else if (current() || stillPlain(op->node, op->inputs)) {
        countCall();
        v = ref(procedureOf(op->node)->handler(out.top(op->inputs)));
    } else if (!throwing()) {
        v = ref(raiseError(DontKnowHow, op->node));
    }
    out.drop(op->inputs);
    unbindTo(vm.machine.bindingMark);
    if (!throwing() && v == Unbound) {
        setInputState();
        names(op->outer, op->node);
        PendingCallScope pending(op->outer ? op->outer : entryName, vm.machine.runningProcedure,
                                 vm.machine.runningLine);
        while (!throwing() && v == Unbound)
            v = reref(v, raiseError(DidntOutput));
    }
    if (throwing()) {
        deref(v);
        return false;
    }
    out.adopt(v);
    return true;
}

// A call's output, counted, in place of the two values on top it was given;
// the new top.
inline Node** outputOfTwo(Node** sp, Node* v) {
    ref(v);
    deref(sp[-1]);
    deref(sp[-2]);
    sp[-2] = v;
    return sp - 1;
}

// The integers of a Pair's two inputs, read in place, uncounted (nothing
// runs between their reading and the step); false for anything else.
[[gnu::always_inline]] inline bool pairIntegers(const SimpleOp* op, int32_t& x, int32_t& y) {
    Node* a = op->variables & 1 ? valueOf(op->node) : op->node;
    Node* b = op->variables & 2 ? valueOf(op->second) : op->second;
    if (nodeType(a) != IntegerWord || nodeType(b) != IntegerWord) return false;
    x = a->intValue;
    y = b->intValue;
    return true;
}

// The integers of a Second's inputs: the value on top and its second input,
// read in place.
[[gnu::always_inline]] inline bool secondIntegers(const SimpleOp* op, Node** sp, int32_t& x,
                                                  int32_t& y) {
    Node* b = op->variables & 2 ? valueOf(op->second) : op->second;
    if (nodeType(b) != IntegerWord || !integerOf(sp[-1], x)) return false;
    y = b->intValue;
    return true;
}

// The integer steps in runCode, a case for each kind and operation: each
// finds its two integers (else it goes on to the steps it stands for, or to
// the handler) and works out its output, which the code at integer puts in
// place.
#define BRIVEL_STEP_CASES(name)                                                                    \
    case ExecPair + int(IntegerOp::name):                                                          \
        if (!current || !pairIntegers(op, x, y)) goto next;                                        \
        outcome = integerStep(IntegerOp::name, x, y, r);                                           \
        taken = 0;                                                                                 \
        skip = 3;                                                                                  \
        goto integer;                                                                              \
    case ExecSecond + int(IntegerOp::name):                                                        \
        if (!current || !secondIntegers(op, sp, x, y)) goto next;                                  \
        outcome = integerStep(IntegerOp::name, x, y, r);                                           \
        taken = 1;                                                                                 \
        skip = 2;                                                                                  \
        goto integer;                                                                              \
    case ExecStep + int(IntegerOp::name):                                                          \
        if (!current || !integerOf(sp[-2], x) || !integerOf(sp[-1], y)) goto handler;              \
        outcome = integerStep(IntegerOp::name, x, y, r);                                           \
        taken = 2;                                                                                 \
        skip = 0;                                                                                  \
        goto integer;

// Runs a block's program, the inputs alone or (whole) with the tree's own
// call, pushing the values on out. The registers go through the states the
// tree walk (evaluateSimpleInputs) gives them, at the moments anything can
// see them: a handler's call, an error, the end. An integer step given two
// integers and a quiet handler show nothing but the call's count, so they
// run with none of it; an integer step's output that goes to another one
// stays bare. The values are pushed and popped through sp, within the room
// made at the start; out's count is brought up to date around the slow
// paths and at the end.
//
// The caller found the block current. Only Logo code changes procedures,
// and a step runs it only through a slow path or through "fuori spazio"'s
// error action, from an allocation past the cap (which leaves overCap set):
// the block's stamp is looked at again after those alone.
template <bool whole> bool runCode(Node* block, InputSlots& out) {
    if (throwing()) return false;
    const SimpleCode* code = block->code;
    ref(block);
    out.reserve(code->depth);
    CodeRun run(block, out);
    const SimpleOp* op = code->op;
    const SimpleOp* end = op + (whole ? code->steps : code->inputSteps);
    Node** sp = out.topSlots(0);
    bool current = true;
    bool done = true;
    // An integer step's work: its integers, its outcome, the values it
    // takes off the top (its output goes in place of the first) and the
    // steps after it that it stands for.
    int32_t x, y;
    int64_t r;
    StepOutcome outcome;
    int taken, skip;
    Node* v;

    if (op == end) goto finished;
    for (;;) {
        switch (op->exec) {
        case ExecConstant: *sp++ = ref(op->node); goto next;
        case ExecVariable:
            v = valueOf(op->node);
            if (v == Unbound) [[unlikely]]
                goto missing;
            *sp++ = ref(v);
            goto next;
        case ExecQuiet: goto quiet;
        case ExecCount:
            // iterazioni, straight from the repeat count.
            if (!current) goto call;
            countCall();
            if (op->keep) {
                *sp++ = bare(vm.machine.repeatCount);
                goto next;
            }
            *sp++ = ref(makeInteger(vm.machine.repeatCount));
            goto cell;
        case ExecItem:
            // elemento of an integer and an array, the index within it.
            if (!current || !arrayItemStep(sp[-2], sp[-1], v)) goto call;
            countCall();
            sp = outputOfTwo(sp, v);
            goto next;
        case ExecJoin:
            // parola of a text and a text or an integer.
            if (!current || !(v = joinStep(sp[-2], sp[-1]))) goto call;
            countCall();
            if (v == Unbound) goto called;
            sp = outputOfTwo(sp, v);
            goto cell;
        case ExecCall:
            goto call;
            // The integer steps, three kinds for each operation.
            BRIVEL_INTEGER_OPS(BRIVEL_STEP_CASES)
        }
        goto next;

    integer:
        // The step's output in place of the values it takes.
        if (outcome == StepRefused) {
            if (taken == 2) goto handler;
            goto next;
        }
        op += skip;
        countCall();
        if (outcome == StepInteger && op->keep) {
            Node** at = sp - taken;
            for (int i = taken; i-- > 0;)
                release(at[i]);
            *at = bare(r);
            sp = at + 1;
            goto next;
        } else {
            v = ref(stepOutput(outcome, r));
            Node** at = sp - taken;
            for (int i = taken; i-- > 0;)
                release(at[i]);
            *at = v;
            sp = at + 1;
        }
    cell:
        // After a fresh cell: "fuori spazio" may have been raised.
        if (vm.memory.overCap) [[unlikely]] {
            done = !throwing();
            current = run.current();
        }
        goto checked;

    handler:
        // A step's handler sees its inputs: bare integers get their cells.
        if (isBare(sp[-2]) || isBare(sp[-1])) {
            done = run.clothe(sp - 2, sp);
            current = run.current();
            if (!done) goto checked;
        }
        if (!op->quiet) goto call;
    quiet:
        if (!current) goto call;
        v = ref(procedureOf(op->node)->handler(Args(sp - op->inputs, op->inputs)));
        countCall();
        for (int32_t i = 0; i < op->inputs; ++i)
            deref(*--sp);
        if (throwing()) {
            deref(v);
            done = false;
            goto checked;
        }
        *sp++ = v;
        if (vm.memory.overCap) [[unlikely]]
            current = run.current();
        goto next;

    call:
        out.setTop(sp);
        done = run.call(op, false);
        goto slowDone;
    called:
        // A step that raised "fuori spazio" and gave nothing: what follows a
        // handler that gives nothing.
        out.setTop(sp);
        done = !throwing() && run.call(op, true);
        goto slowDone;
    missing:
        out.setTop(sp);
        done = run.missingValue(op);
    slowDone:
        sp = out.topSlots(0);
        current = run.current();
    checked:
        if (!done) break;
    next:
        if (++op == end) break;
    }
finished:
    out.setTop(sp);
    if (!done && code->bare) run.dropBare();
    Node* last = whole ? code->self : done ? code->lastAfter : op->unwind;
    if (last != Unbound) assign(vm.machine.lastCall, last);
    if (run.started) run.finish();
    deref(block);
    return done;
}
#undef BRIVEL_STEP_CASES

// The output of a direct form's Pair, uncounted; null when its inputs are
// not two integers, its step gives way to the handler or its cell would
// need memory to grow.
[[gnu::always_inline]] inline Node* directStep(IntegerOp code, int32_t x, int32_t y) {
    int64_t r;
    Node* v;
    switch (integerStep(code, x, y, r)) {
    case StepInteger:
        if (fitsSmallInteger(r)) return smallInteger(int32_t(r));
        if ((v = takeFreeCell(IntegerWord))) v->intValue = int32_t(r);
        return v;
    case StepFloat:
        if ((v = takeFreeCell(FloatWord))) v->floatValue = double(r);
        return v;
    case StepTrue: return sw::vero;
    case StepFalse: return sw::falso;
    default: return nullptr;
    }
}
inline Node* directPair(const SimpleOp* pair) {
    int32_t x, y;
    if (!pairIntegers(pair, x, y)) return nullptr;
    return directStep(pair->code, x, y);
}

// The output of a direct form's chain (a Pair, then a Second on its
// integer), uncounted; null as for directPair, and when the first step
// gives anything but an integer, which runCode keeps bare (no cell).
inline Node* directChain(const SimpleOp* pair) {
    int32_t x, y;
    int64_t r;
    if (!pairIntegers(pair, x, y) || integerStep(pair->code, x, y, r) != StepInteger)
        return nullptr;
    const SimpleOp* second = pair + 4;
    Node* b = second->variables & 2 ? valueOf(second->second) : second->second;
    if (nodeType(b) != IntegerWord) return nullptr;
    return directStep(second->code, int32_t(r), b->intValue);
}

// The value of a constant or a variable's step, uncounted: Unbound for a
// variable without one.
inline Node* operandValue(const SimpleOp& op) {
    return op.kind == SimpleOp::Variable ? valueOf(op.node) : op.node;
}

// The output of a direct form's item or test at op into v, uncounted, with
// the calls it makes counted; false, with nothing done, when a variable has
// no value or the item is not in an array (the handler's cases).
template <int special>
[[gnu::always_inline]] inline bool directSpecial(const SimpleOp* op, Node*& v) {
    if constexpr (special == DirectTest) {
        Node* x = operandValue(op[0]);
        if (x == Unbound) return false;
        v = procedureOf(op[1].node)->handler(Args(&x, 1));
        countCall();
    } else if constexpr (special == DirectItem || special == DirectItemTest) {
        Node* index = operandValue(op[0]);
        Node* thing = operandValue(op[1]);
        if (!arrayItemStep(index, thing, v)) return false;
        countCall();
        if constexpr (special == DirectItemTest) {
            v = procedureOf(op[3].node)->handler(Args(&v, 1));
            countCall();
        }
    } else {
        // The index is worked out without its cell, which runCode takes
        // and gives back: only when it could take one without growing
        // memory, so that nothing differs.
        Node* b = operandValue(op[2]);
        int64_t r;
        if (nodeType(b) != IntegerWord ||
            integerStep(op[3].code, vm.machine.repeatCount, b->intValue, r) != StepInteger ||
            (!fitsSmallInteger(r) && !vm.memory.freeList))
            return false;
        if (!arrayItemAt(int32_t(r), operandValue(op[4]), v)) return false;
        countCall();
        countCall();
        countCall();
        if constexpr (special == DirectCountItemTest) {
            v = procedureOf(op[6].node)->handler(Args(&v, 1));
            countCall();
        }
    }
    return true;
}

// The inputs of a direct program (constants and variables, with at most
// one special value among them: `:n - 1` of `fib :n - 1`, `:n < 2 [riporta
// :n]` of se, `"k :k + 1` of as, `:j :v 1` of .aselemento, `vuoto? elemento
// :i :v [...]` of se) straight into out, when every variable has a value
// and the special gives its output with no handler that could fail, no
// Logo code and no memory grown: then nothing raises an error or runs Logo
// code, and the values, the calls' count and the last call's name are what
// runCode leaves. False, with nothing done, for anything else. One for
// each count of values, place of the special (DirectMost: none) and kind
// of special.
template <int count, int pairAt, int special>
[[gnu::always_inline]] inline bool directInputs(const SimpleCode* code, InputSlots& out) {
    constexpr int width = specialWidth(special);
    constexpr int given = specialValues(special);
    Node* values[count];
    for (int i = 0; i < count; ++i) {
        if (i >= pairAt && i < pairAt + given) continue;
        const SimpleOp& op = code->op[i < pairAt ? i : i + width + 1 - given];
        Node* v = op.node;
        if (op.kind == SimpleOp::Variable && (v = valueOf(v)) == Unbound) return false;
        values[i] = v;
    }
    if constexpr (pairAt < count && special == DirectPair) {
        Node* v = directPair(code->op + pairAt);
        if (!v) return false;
        values[pairAt] = v;
        countCall();
    } else if constexpr (pairAt < count && special == DirectChain) {
        Node* v = directChain(code->op + pairAt);
        if (!v) return false;
        values[pairAt] = v;
        countCall();
        countCall();
    } else if constexpr (pairAt + 1 < count && special == DirectPairChain) {
        // The Pair's cell, if it takes one, goes back when the chain's
        // output cannot be had: nothing is left changed.
        Node* v = directPair(code->op + pairAt);
        if (!v) return false;
        Node* w = directChain(code->op + pairAt + 4);
        if (!w) {
            freeIfUnowned(v);
            return false;
        }
        values[pairAt] = v;
        values[pairAt + 1] = w;
        countCall();
        countCall();
        countCall();
    } else if constexpr (pairAt < count) {
        if (!directSpecial<special>(code->op + pairAt, values[pairAt])) return false;
    }
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.push(ref(values[i]));
    if (code->lastAfter != Unbound) assign(vm.machine.lastCall, code->lastAfter);
    return true;
}

// The inputs of a block whose program is direct: straight when they can
// be, else by runCode from the start.
template <int count, int pairAt, int special> bool directRun(Node* block, InputSlots& out) {
    if (!throwing() && directInputs<count, pairAt, special>(block->code, out)) return true;
    return runCode<false>(block, out);
}

// The shapes' functions, by the direct form's shape (0: none, runCode
// alone).
template <int count, int pairAt, int special> constexpr InputsRunner directEntry() {
    if constexpr (special == DirectPairChain && pairAt + 1 >= count) return nullptr;
    else if constexpr (pairAt < count || (pairAt == DirectMost && special == DirectPair))
        return directRun<count, pairAt, special>;
    else return nullptr;
}
#define BRIVEL_DIRECT_ROW(n, s)                                                                    \
    directEntry<n, 0, s>(), directEntry<n, 1, s>(), directEntry<n, 2, s>(),                        \
        directEntry<n, 3, s>(), directEntry<n, DirectMost, s>()
#define BRIVEL_DIRECT_ROWS(s)                                                                      \
    BRIVEL_DIRECT_ROW(1, s), BRIVEL_DIRECT_ROW(2, s), BRIVEL_DIRECT_ROW(3, s),                     \
        BRIVEL_DIRECT_ROW(4, s)
constexpr InputsRunner directShapes[] = {runCode<false>,
                                         BRIVEL_DIRECT_ROWS(DirectPair),
                                         BRIVEL_DIRECT_ROWS(DirectItem),
                                         BRIVEL_DIRECT_ROWS(DirectItemTest),
                                         BRIVEL_DIRECT_ROWS(DirectTest),
                                         BRIVEL_DIRECT_ROWS(DirectCountItem),
                                         BRIVEL_DIRECT_ROWS(DirectCountItemTest),
                                         BRIVEL_DIRECT_ROWS(DirectChain),
                                         BRIVEL_DIRECT_ROWS(DirectPairChain)};
#undef BRIVEL_DIRECT_ROWS
#undef BRIVEL_DIRECT_ROW
static_assert(DirectMost == 4 && DirectSpecials == 8);
static_assert(std::size(directShapes) == 1 + DirectSpecials * DirectMost * (DirectMost + 1));

InputsRunner inputsRunner(uint8_t shape) { return directShapes[shape]; }

// The block of a call tree with a program, when it is current.
inline Node* currentCode(Node* tree) {
    Node* b = tree->aux;
    return b && b->type == CodeBlock && b->code && b->marks.epoch == vm.objects.procedureEpoch
               ? b
               : nullptr;
}

} // namespace

bool simpleInputs(Node* tree, InputSlots& out) {
    if (Node* b = currentCode(tree)) return b->code->inputs(b, out);
    return evaluateSimpleInputs(tree->cdr, -1, out);
}

bool simpleValue(Node* cell, InputSlots& out) {
    Node* tree = cell->car;
    if ((nodeType(tree) & ListBit) && tree) {
        Node* b = currentCode(tree);
        if (b && b->code->steps > b->code->inputSteps) return runCode<true>(b, out);
    }
    return evaluateSimpleInputs(cell, 1, out);
}

} // namespace brivel
