// What the evaluator learns once about a call tree and keeps on it: the
// call's facts (how it is called, whether it is simple) and the compiled
// form of its simple inputs.
//
// A simple tree needs no machine frame: a constant, a variable, or a call of
// an ordinary primitive whose inputs are simple in turn, nested at most
// MaxSimpleDepth deep. A call tree whose inputs are all simple gets, with its
// facts, a short program that evaluates them: its values pushed in order,
// each nested call made when its inputs are there. The program and the
// facts hang on the tree's first cell (its aux, unused in call trees) in one
// CodeBlock cell, stamped with the procedure epoch; any change of a
// procedure or of a name's flags moves the epoch on, and a tree whose stamp
// is older finds its facts and its program again at its next run.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/node.h"
#include "core/primitives.h"
#include "core/words.h"

namespace brivel {

constexpr int MaxSimpleDepth = Machine::MaxSimpleDepth;

enum CallKind : int {
    OtherCall = 0,          // a user procedure, a special form, nothing known
    PlainCall = 1,          // an ordinary primitive, prefix or infix
    MacroCall = 2,          // a macro primitive (se, ripeti, ...)
    OutputCall = 3,         // riporta, ri
    StopCall = 4,           // stop
    OptionalOutputCall = 5, // .seriporta (another tail primitive)
    UserMacroCall = 6,      // a user procedure defined as a macro
};
enum : int {
    CallKindMask = 0x07,
    HeightShift = 3, // the simple height plus one (0: not simple)
    HeightMask = 0x38,
    InputsSimple = 0x40,
    KeepsRunning = 0x80,
    FactsKnown = 0x100, // so that no code is 0
};
static_assert((MaxSimpleDepth + 1) << HeightShift <= HeightMask);

inline int callKind(int facts) { return facts & CallKindMask; }
inline int factHeight(int facts) { return ((facts & HeightMask) >> HeightShift) - 1; }

// The facts cached on a tree and still current, or 0.
inline int cachedFacts(const Node* tree) {
    const Node* b = tree->aux;
    return b && b->type == CodeBlock && b->marks.epoch == vm.objects.procedureEpoch ? b->marks.facts
                                                                                    : 0;
}

int findCallFacts(Node* tree);

// The facts of a tree: a call tree's own, cached; nothing for a constant.
inline int callFacts(Node* tree) {
    if (!(nodeType(tree) & ListBit) || !tree) return FactsKnown;
    if (int facts = cachedFacts(tree)) return facts;
    return findCallFacts(tree);
}

// Counts one procedure application, for the status window.
inline void countCall() {
    ++vm.machine.callCount;
    if (vm.session.StatusOpen && vm.frontEnd) vm.frontEnd->refreshStatusCounters();
}

// The case word of a word: most words in trees and formals are one already.
inline Node* caseWordOf(Node* word) { return nodeType(word) == CaseWord ? word : intern(word); }

// A list whose tree is built and current (no procedure changed since): the
// common case, which needs no call to the tree builder.
inline bool treeCurrent(const Node* list) {
    return nodeType(list) == Tree && car(list->aux) == vm.machine.TreeMark;
}

// Puts back the bindings made since the mark, when there are any.
inline void unbindTo(size_t mark) {
    if (vm.machine.bindings.size() > mark) restoreBindings(mark);
}

// The counted input values of one call, on the host stack for the usual
// short calls (a longer call moves them to the heap as they come); a handler
// sees them as its Args. The compiled inputs use it as their value stack.
class InputSlots {
public:
    InputSlots() = default;
    ~InputSlots() {
        for (int i = 0; i < count_; ++i)
            deref(slots_[i]);
        if (slots_ != small_) delete[] slots_;
    }
    InputSlots(const InputSlots&) = delete;
    InputSlots& operator=(const InputSlots&) = delete;
    // Takes over a count the caller holds on v.
    void adopt(Node* v) {
        if (count_ == capacity_) grow(capacity_ * 2);
        slots_[count_++] = v;
    }
    // Makes room for n more values, which push then takes.
    void reserve(int n) {
        if (count_ + n > capacity_) grow(std::max(capacity_ * 2, count_ + n));
    }
    void push(Node* v) { slots_[count_++] = v; }
    Args args() { return Args(slots_, count_); }
    // The last n values, as a handler's inputs.
    Args top(int n) { return Args(slots_ + count_ - n, n); }
    Node** topSlots(int n) { return slots_ + count_ - n; }
    // Makes the slot at top the one after the last value: for a caller that
    // pushes and pops through topSlots(0) within room it has reserved.
    void setTop(Node** top) { count_ = int(top - slots_); }
    // Drops the last n values.
    void drop(int n) {
        while (n-- > 0)
            deref(slots_[--count_]);
    }
    int size() const { return count_; }
    // Moves the values, with their counts, onto the machine's stack.
    void pushAll();
    Node* operator[](int i) const { return slots_[i]; }

private:
    [[gnu::noinline]] void grow(int capacity) {
        Node** bigger = new Node*[capacity];
        std::copy(slots_, slots_ + count_, bigger);
        if (slots_ != small_) delete[] slots_;
        slots_ = bigger;
        capacity_ = capacity;
    }
    static constexpr int Small = 8;
    Node* small_[Small];
    Node** slots_ = small_;
    int count_ = 0;
    int capacity_ = Small;
};

// A primitive's output for the inputs in the slots, uncounted (Unbound for
// none); the slots are released by their owner afterwards.
inline Node* callOnSlots(Node* proc, InputSlots& slots) { return proc->handler(slots.args()); }

// Evaluates the first count input trees (all simple; -1 for all) of the call
// being made into out, in order. False after a throw.
bool evaluateSimpleInputs(Node* trees, int count, InputSlots& out);

// The inputs of a call tree whose inputs are all simple, into out, as
// evaluateSimpleInputs gives them (the caller has made the tree's word the
// call's name).
bool simpleInputs(Node* tree, InputSlots& out);
// The value of the simple call tree in the list cell's car, into out, as
// evaluateSimpleInputs(cell, 1, out) gives it.
bool simpleValue(Node* cell, InputSlots& out);

// Frees a CodeBlock's program.
void freeSimpleCode(SimpleCode* code);

} // namespace brivel
