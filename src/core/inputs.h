// The shared input checks of every primitive, and comparisons of values.
//
// Each check works on one input of a handler: it converts the input, stores the
// converted value back into the input's slot and returns it; a bad input
// raises BadInput naming it, and a replacement supplied by the error action is
// stored and checked again. Once StopState is Throwing the checks give up and
// return Unbound (booleanInput -1, the bool checks false). These checks are
// the primitive API, with the Args view and TRY of core/primitives.h.
#pragma once

#include "core/errors.h"
#include "core/interpreter.h"
#include "core/node.h"
#include "core/primitives.h"

namespace brivel {

// Each check looks at input i of a call: a missing input raises
// NotEnoughInputs (a primitive applied to too few inputs). The usual input,
// one already in the accepted form, is taken inline; the checking loop
// (the ...Checked functions) does everything else.
Node* numberInputChecked(Args in, int i);
Node* integerInputChecked(Args in, int i);
Node* naturalInputChecked(Args in, int i);
Node* wordInputChecked(Args in, int i);
Node* listInputChecked(Args in, int i);

// Input i when it is there and no throw is pending, else Unbound.
inline Node* inputAsItIs(Args in, int i) {
    return i < in.size() && !throwing() ? in.slot(i) : Unbound;
}
inline Node* numberInput(Args in, int i) {
    Node* n = inputAsItIs(in, i);
    return nodeType(n) & NumberBit ? n : numberInputChecked(in, i);
}
inline Node* integerInput(Args in, int i) {
    Node* n = inputAsItIs(in, i);
    return nodeType(n) == IntegerWord ? n : integerInputChecked(in, i);
}
inline Node* naturalInput(Args in, int i) {
    Node* n = inputAsItIs(in, i);
    return nodeType(n) == IntegerWord && n->intValue >= 0 ? n : naturalInputChecked(in, i);
}
inline Node* wordInput(Args in, int i) {
    Node* n = inputAsItIs(in, i);
    if (nodeType(n) & StringBit) return n;
    if (nodeType(n) == CaseWord && isStringType(n->car)) {
        // A name read from a line: its spelling.
        assign(in.slot(i), n->car);
        return n->car;
    }
    return wordInputChecked(in, i);
}
inline Node* listInput(Args in, int i) {
    Node* n = inputAsItIs(in, i);
    return nodeType(n) & ListBit ? n : listInputChecked(in, i);
}
Node* charInput(Args in, int i);
Node* nonEmptyInputChecked(Args in, int i);
inline Node* nonEmptyInput(Args in, int i) {
    Node* n = inputAsItIs(in, i);
    return n && (n->type & ListBit) ? n : nonEmptyInputChecked(in, i);
}

// 1 for vero, 0 for falso, -1 once a throw is pending.
int booleanInput(Args in, int i);
// Any input to run: a word is parsed into a list; an array is refused.
Node* runListInput(Args in, int i);
// A number that is not NaN and not infinite, as a double; false once a throw
// is pending.
bool finiteNumberInput(Args in, int i, double& out);
// A list of exactly `count` numbers (each >= 0 when nonNegative, each
// finite), into out; BadInput with the list otherwise.
bool numberListInput(Args in, int i, int count, double* out, bool nonNegative = false);

// The one checking loop behind the checks. convert looks at the input in its
// slot and gives its accepted form, which is stored back into the slot, or
// Unbound for a bad input: BadInput is raised on it and the error action's
// replacement, when it gives one, is stored and looked at again. Returns the
// accepted form, or Unbound once a throw is pending; a missing input raises
// NotEnoughInputs.
template <class Convert> Node* checkedInput(Args in, int i, Convert convert) {
    if (i >= in.size()) {
        raiseError(NotEnoughInputs);
        return Unbound;
    }
    Node*& slot = in.slot(i);
    while (!throwing()) {
        Node* accepted = slot == Unbound ? Unbound : convert(slot);
        if (accepted != Unbound) {
            if (accepted != slot) assign(slot, accepted);
            return accepted;
        }
        Node* replacement = raiseError(BadInput, slot);
        if (throwing()) break;
        if (replacement != Unbound) assign(slot, replacement);
    }
    return Unbound;
}

// The same for a test of the input as it is: while bad(input) holds it is
// refused.
template <class Bad> Node* checkInput(Args in, int i, Bad bad) {
    return checkedInput(in, i, [&bad](Node*& slot) { return bad(slot) ? Unbound : slot; });
}

// The value of a number node (an IntegerWord as a double); 0 for anything else.
double numberValue(const Node* n);

int compareNumbers(Node* a, Node* b);
// -9999 when either is not a word.
int compareWords(Node* a, Node* b, bool ignoreCase);
bool equalValues(Node* a, Node* b, bool ignoreCase);
// True when ignoramaiu is vero.
bool ignoreCase();

// The truth words as nodes.
Node* truth(bool b);

} // namespace brivel
