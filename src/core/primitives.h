// The primitive table: one row per built-in procedure, one table per file.
//
// Each file that defines primitives exports one PrimitiveTable listing its rows
// (Italian name, input counts, priority, handler); installPrimitives creates one
// primitive node and one WordObject per row, in the order of BRIVEL_PRIMITIVE_TABLES
// and of the rows within each table.
#pragma once

#include <cstddef>

#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/node.h"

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

// The integer step of a primitive on two numbers: its output for two
// integers, or null where only its handler knows (an error, a case of its
// own). A step raises no error (but "fuori spazio" for a fresh cell), runs
// no Logo code and binds nothing, so compiled inputs may take it in place of
// the handler and of the bookkeeping around a handler's call.
using IntegerStep = Node* (*)(int32_t x, int32_t y);
struct IntegerStepRow {
    Handler handler;
    IntegerStep step;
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
