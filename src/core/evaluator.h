// The evaluator: an explicit-stack machine over cached call trees.
//
// A Logo call never becomes a host call: procedure calls, inputs and loops
// push frames on the machine's own stack and continue in the same C++ frame,
// so recursion depth is limited only by memory and tail calls reuse the
// caller's frame. Variables are dynamically scoped with shallow binding: each
// name has one value cell in its WordObject, and binding saves the old value on
// the binding stack, from which restoreBindings puts it back.
#pragma once

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// The machine's labels, by number (a Continuation's car holds one).
#define BRIVEL_LABELS(X)                                                                           \
    X(0, Done)                                                                                     \
    X(1, BeginLine)                                                                                \
    X(2, EndLine)                                                                                  \
    X(3, BeginSequence)                                                                            \
    X(4, BeginApply)                                                                               \
    X(5, SequenceContinue)                                                                         \
    X(6, AccumulateInput)                                                                          \
    X(7, TraceExit)                                                                                \
    X(8, DefaultInputDone)                                                                         \
    X(9, MacroReturn)                                                                              \
    X(10, TemplateDone)                                                                            \
    X(11, BeginRunResult)                                                                          \
    X(12, RunResultDone)                                                                           \
    X(13, BeginRepeat)                                                                             \
    X(14, RepeatContinue)                                                                          \
    X(15, BeginCatch)                                                                              \
    X(16, CatchDone)

enum Label : int {
#define BRIVEL_LABEL_ENUM(n, name) name = n,
    BRIVEL_LABELS(BRIVEL_LABEL_ENUM)
#undef BRIVEL_LABEL_ENUM
};

inline bool throwing() { return vm.machine.StopState == Throwing; }

// A Continuation node sending the machine to a label with a payload.
Node* makeContinuation(int label, Node* payload);

// One evaluator run from a start label; returns the run's value.
Node* evaluate(Node* list, int start);
// Runs a line of instructions; a value left over is an error.
void runInstructionLine(Node* list);
// Runs an error action (a value is optional).
Node* runErrorAction(Node* list);

// The interruption check: pumps window messages when asked, acts on a halt or
// pause request. True when a halt was acted on. The pump is throttled by a
// cheap clock so that frequent calls cost almost nothing.
bool poll(bool pump);

// The binding stack.
inline size_t bindingTop() { return vm.machine.bindings.size(); }
void bindVariable(Node* word);
void restoreBindings(size_t mark);
// True when the word is not already bound between frameTop and bindingMark.
bool notLocal(Node* word, size_t frameTop);
// A list cell was changed in place: it may be part of a procedure's text, so
// what the evaluator keeps about procedures' formals and bodies is dropped.
void forgetPlainEntries();

} // namespace brivel
