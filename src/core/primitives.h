// The primitive table: one row per built-in procedure, one table per file.
//
// Each file that defines primitives exports one PrimitiveTable listing its rows
// (Italian name, input counts, priority, handler); installPrimitives creates one
// primitive node and one WordObject per row, in the order of BRIVEL_PRIMITIVE_TABLES
// and of the rows within each table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/words.h"

namespace brivel {

// The evaluated inputs of one primitive call: a view of counted slots, in
// order. A handler reads in[i]; the input checks of core/inputs.h convert an
// input in place (the slot keeps the converted value) and retry with a
// replacement that the error action supplies. Reading past the last input
// gives the empty list, as the rest of a too-short input list would.
class Args {
public:
    Args(Node** slots, int count) : slots_(slots), count_(count) {}
    int size() const { return count_; }
    Node* operator[](int i) const { return i < count_ ? slots_[i] : nullptr; }
    // The counted slot of input i (i < size()).
    Node*& slot(int i) const { return slots_[i]; }
    // The inputs from i on.
    Args from(int i) const { return i < count_ ? Args(slots_ + i, count_ - i) : Args(slots_, 0); }

private:
    Node** slots_;
    int count_;
};

// Stops the handler (or any function that outputs a Node*) as soon as an error
// is being thrown: evaluates expr and, when StopState is Throwing afterwards,
// returns Unbound; otherwise the value is expr's.
//     Node* list = TRY(listInput(in, 0));
// (A statement expression, which GCC and Clang, the compilers of every
// platform Brivel builds on, accept.)
#define TRY(expr)                                                                                  \
    ({                                                                                             \
        auto tryValue_ = (expr);                                                                   \
        if (throwing()) return Unbound;                                                            \
        tryValue_;                                                                                 \
    })

// The same after a statement, in a handler:
//     raiseErrorIfBad(...); STOP_IF_THROWING();
#define STOP_IF_THROWING()                                                                         \
    do {                                                                                           \
        if (throwing()) return Unbound;                                                            \
    } while (0)

// Input counts of a primitive: min is the count required inside parentheses,
// def the count taken without them, max the most accepted inside them.
// Inputs(n) is exactly n; Many is no maximum; a special form (per, .macro)
// takes the rest of the line as its one input; OmittableAtEnd as min means
// "def inputs, which may be left out at the end of a line" (continua).
struct Inputs {
    int16_t min, def, max;
    constexpr explicit Inputs(int n) : min(int16_t(n)), def(int16_t(n)), max(int16_t(n)) {}
    constexpr Inputs(int lo, int usual, int hi)
        : min(int16_t(lo)), def(int16_t(usual)), max(int16_t(hi)) {}
};
constexpr int Many = -1;
constexpr int OmittableAtEnd = 512;
constexpr Inputs SpecialForm{-1, -1, -1};

// Priorities: tail primitives run in their caller's frame, macro primitives
// hand back instructions or a continuation, prefix primitives are ordinary
// calls; infix operators bind by level, the tight minus of "- 3" above all.
enum Priority : int16_t {
    Tail = 0,
    Macro = 1,
    Prefix = 2,
    InfixCompare = 3,
    InfixSum = 4,
    InfixProduct = 5,
    TightMinus = 6,
};

struct PrimitiveRow {
    const char* name;
    Inputs inputs;
    Priority priority;
    Handler handler;
};

struct PrimitiveTable {
    const PrimitiveRow* rows;
    size_t count;
};

// The operations of the primitives that have an integer step: their output
// for two integers, worked out here once for the handlers and for compiled
// inputs alike (integerStepRows in data/arithmetic.cpp gives each its
// handler).
#define BRIVEL_INTEGER_OPS(X)                                                                      \
    X(Sum)                                                                                         \
    X(Difference)                                                                                  \
    X(Product)                                                                                     \
    X(Quotient)                                                                                    \
    X(Remainder)                                                                                   \
    X(Modulo)                                                                                      \
    X(BitAnd)                                                                                      \
    X(BitOr)                                                                                       \
    X(BitXor)                                                                                      \
    X(Less)                                                                                        \
    X(Greater)                                                                                     \
    X(Equal)
enum class IntegerOp : uint8_t {
#define BRIVEL_INTEGER_OP_NAME(name) name,
    BRIVEL_INTEGER_OPS(BRIVEL_INTEGER_OP_NAME)
#undef BRIVEL_INTEGER_OP_NAME
};
#define BRIVEL_INTEGER_OP_ONE(name) +1
constexpr int IntegerOpCount = 0 BRIVEL_INTEGER_OPS(BRIVEL_INTEGER_OP_ONE);
#undef BRIVEL_INTEGER_OP_ONE

// What an integer step gives: an integer, a float (a result beyond the
// integer range), a truth word, or nothing where only the handler knows (an
// error, a case of its own).
enum StepOutcome : uint8_t { StepRefused, StepInteger, StepFloat, StepTrue, StepFalse };

// The integer step of op on x and y. An integer's value, or the value whose
// double is the float, goes into r. Everything is worked out in 64 bits, so
// nothing overflows: sums and differences beyond the integer range, and
// products beyond its symmetric range, are the float of the exact result.
// Division by zero, the most negative integer over -1 and a quotient that
// is not whole are refused. It is worked out in place wherever it is taken
// (the handlers, runCode and the direct form's several shapes), never
// called: GCC's own choice drops it out of line once it has a few callers.
[[gnu::always_inline]] inline StepOutcome integerStep(IntegerOp op, int32_t x, int32_t y,
                                                      int64_t& r) {
    switch (op) {
    case IntegerOp::Sum:
    case IntegerOp::Difference:
        r = op == IntegerOp::Sum ? int64_t{x} + y : int64_t{x} - y;
        return r >= INT32_MIN && r <= INT32_MAX ? StepInteger : StepFloat;
    case IntegerOp::Product:
        r = int64_t{x} * y;
        return r >= -int64_t{INT32_MAX} && r <= INT32_MAX ? StepInteger : StepFloat;
    case IntegerOp::Quotient:
        if (y == 0 || (x == INT32_MIN && y == -1) || x % y != 0) return StepRefused;
        r = x / y;
        return StepInteger;
    case IntegerOp::Remainder:
    case IntegerOp::Modulo: {
        if (y == 0 || (x == INT32_MIN && y == -1)) return StepRefused;
        int32_t m = x % y;
        // resto gives a non-zero remainder the sign of the divisor; modulo
        // keeps the truncating remainder, with the sign of the dividend.
        if (op == IntegerOp::Remainder && m != 0 && ((m < 0) != (y < 0))) m += y;
        r = m;
        return StepInteger;
    }
    case IntegerOp::BitAnd: r = x & y; return StepInteger;
    case IntegerOp::BitOr: r = x | y; return StepInteger;
    case IntegerOp::BitXor: r = x ^ y; return StepInteger;
    case IntegerOp::Less: return x < y ? StepTrue : StepFalse;
    case IntegerOp::Greater: return x > y ? StepTrue : StepFalse;
    case IntegerOp::Equal: break;
    }
    return x == y ? StepTrue : StepFalse;
}

// The node of a step's output (not StepRefused), uncounted: a fresh cell for
// an integer outside the shared ones and for a float, which may raise
// "fuori spazio".
inline Node* stepOutput(StepOutcome outcome, int64_t r) {
    switch (outcome) {
    case StepInteger: return makeInteger(static_cast<int32_t>(r));
    case StepFloat: return makeFloat(static_cast<double>(r));
    case StepTrue: return sw::vero;
    default: return sw::falso;
    }
}

// The primitives that have an integer step, by handler. A step raises no
// error (but "fuori spazio" for a fresh cell), runs no Logo code and binds
// nothing, so compiled inputs may take it in place of the handler and of the
// bookkeeping around a handler's call.
struct IntegerStepRow {
    Handler handler;
    IntegerOp op;
};
struct IntegerStepTable {
    const IntegerStepRow* rows;
    size_t count;
};
extern const IntegerStepTable arithmeticIntegerSteps;

// Handlers that raise no error (but "fuori spazio" for a fresh cell), run no
// Logo code, bind nothing, read no register and always output, whatever
// their inputs: compiled inputs call them with none of the bookkeeping
// around a handler's call.
struct QuietHandlers {
    const Handler* handlers;
    size_t count;
};
#define BRIVEL_QUIET(list)                                                                         \
    QuietHandlers { list, sizeof(list) / sizeof(list[0]) }
extern const QuietHandlers controlQuietHandlers;
extern const QuietHandlers listQuietHandlers;
extern const QuietHandlers arithmeticQuietHandlers;
// The quiet handlers of one input that make no cell either (tests, whose
// output is a truth word).
extern const QuietHandlers listTestHandlers;
// iterazioni's handler, a quiet one whose output compiled inputs read
// straight from the repeat count.
extern const Handler repeatCountHandler;
// se's and sealtrimenti's handlers: the evaluator makes their choice itself
// for a truth word and lists, as the handlers do first.
extern const Handler ifHandler;
extern const Handler ifElseHandler;

// se's and sealtrimenti's usual case, which needs no checking: a truth word
// and one list (se) or two. Gives the list chosen (the empty list for se's
// false case); false for any other inputs, which the handler checks.
inline bool plainChoice(Args in, Node*& list) {
    Node* condition = in[0];
    if (condition != sw::vero && condition != sw::falso) return false;
    int n = in.size();
    if (n == 2) {
        if (!isList(in[1])) return false;
        list = condition == sw::vero ? in[1] : nullptr;
        return true;
    }
    if (n != 3 || !isList(in[1]) || !isList(in[2])) return false;
    list = condition == sw::vero ? in[1] : in[2];
    return true;
}

// Steps of two primitives for their usual call, which the handlers take
// first too: null where only the handler knows. Compiled inputs take them
// in place of the handler's call and its bookkeeping.
// elemento (arrayItemHandler) of an integer and an array, the index within
// it: true, and the item, uncounted. Raises nothing, makes no cell.
extern const Handler arrayItemHandler;
bool arrayItemStep(Node* index, Node* array, Node*& item);
// The same for an index given as an integer.
bool arrayItemAt(int32_t index, Node* array, Node*& item);
// parola (joinHandler) of a text grown by a text or an integer, both in the
// form the word checks take without converting: the new word, uncounted.
// Raises nothing but "fuori spazio" (the output is then Unbound).
extern const Handler joinHandler;
Node* joinStep(Node* a, Node* b);

#define BRIVEL_TABLE(rows)                                                                         \
    PrimitiveTable { rows, sizeof(rows) / sizeof(rows[0]) }

// Every primitive table of the system, in installation ORDER.
#define BRIVEL_PRIMITIVE_TABLES(X)                                                                 \
    X(topLevelPrimitives)                                                                          \
    X(readerPrimitives)                                                                            \
    X(printerPrimitives)                                                                           \
    X(evaluatorPrimitives)                                                                         \
    X(errorPrimitives)                                                                             \
    X(controlPrimitives)                                                                           \
    X(arithmeticPrimitives)                                                                        \
    X(listPrimitives)                                                                              \
    X(plistPrimitives)                                                                             \
    X(procedurePrimitives)                                                                         \
    X(workspacePrimitives)                                                                         \
    X(workspaceFilePrimitives)                                                                     \
    X(streamPrimitives)                                                                            \
    X(directoryPrimitives)                                                                         \
    X(textScreenPrimitives)                                                                        \
    X(turtlePrimitives)                                                                            \
    X(penPrimitives)                                                                               \
    X(surfacePrimitives)                                                                           \
    X(windowPrimitives)                                                                            \
    X(mouseKeyPrimitives)                                                                          \
    X(userWindowPrimitives)                                                                        \
    X(serialPrimitives)                                                                            \
    X(dllPrimitives)                                                                               \
    X(picturePrimitives)                                                                           \
    X(pictureFilePrimitives)                                                                       \
    X(cameraPrimitives)                                                                            \
    X(solidPrimitives)                                                                             \
    X(networkPrimitives)                                                                           \
    X(activeAreaPrimitives)                                                                        \
    X(soundPrimitives)                                                                             \
    X(editingPrimitives)

#define BRIVEL_DECLARE_TABLE(name) extern const PrimitiveTable name;
BRIVEL_PRIMITIVE_TABLES(BRIVEL_DECLARE_TABLE)
#undef BRIVEL_DECLARE_TABLE

// Installs every row of every table.
void installPrimitives();

// A fresh list of the inputs, for the few primitives that work on them as one.
Node* listOfInputs(Args in);

// Calls a handler on the values of an input list and hands back its output
// uncounted (Unbound for none).
Node* callHandler(Handler handler, Node* inputList);
// The same for a primitive node.
inline Node* callPrimitive(Node* proc, Node* inputList) {
    return callHandler(proc->handler, inputList);
}

// The primitive's input counts as stored in its node.
inline int primMinInputs(const Node* p) { return p->p1.minInputs; }
inline int primDefaultInputs(const Node* p) { return p->p2.defaultInputs; }
inline int primMaxInputs(const Node* p) { return p->p2.maxInputs; }
inline int primPriority(const Node* p) { return p->p1.priority; }

} // namespace brivel
