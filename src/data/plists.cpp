// Property lists: prop, listaprop, asprop, togliprop.
//
// A word's property list lives in the plist field of its WordObject as a flat
// list name1 value1 name2 value2 ... A new property goes in front; setting an
// existing one replaces its value in place. The list's own cells never leave
// this file (listaprop outputs a copy), so its shape stays name/value pairs.
#include "data/plists.h"
#include "core/interpreter.h"

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"

namespace brivel {

namespace {

inline bool isCell(const Node* l) { return l && (l->type & ListBit); }

// The CaseWord named by a checked word input, or Unbound after an error.
Node* wordNamed(Args in, int i) {
    Node* w = TRY(wordInput(in, i));
    return intern(w);
}

} // namespace

Node* findProperty(Node* plist, Node* name, bool before, bool ignoreCase) {
    Node* previous = nullptr;
    for (Node* l = plist; isCell(l) && isCell(l->cdr); l = l->cdr->cdr) {
        if (compareWords(l->car, name, ignoreCase) == 0) return before ? previous : l;
        previous = l;
    }
    return nullptr;
}

namespace {

Node* prim_prop(Args in) {
    Node* word = wordNamed(in, 0);
    if (throwing()) return Unbound;
    Node* name = wordInput(in, 1);
    if (throwing()) return Unbound;
    Node* found = findProperty(plistOf(word), name, false, ignoreCase());
    return found ? found->cdr->car : nullptr;
}

Node* prim_listaprop(Args in) {
    Node* word = wordNamed(in, 0);
    if (throwing()) return Unbound;
    ListBuilder out;
    for (Node* l = plistOf(word); isCell(l); l = l->cdr)
        out.add(l->car);
    return out.take();
}

// Writes the trace line of a property change: Pprop word name value, each as
// it would be typed, then where the change was made.
void traceChange(Node* word, Node* name, Node* value) {
    Node* shown[3] = {ref(maybeQuote(word)), ref(maybeQuote(name)), ref(maybeQuote(value))};
    printFormatted(vm.printer.writeStream, "Pprop %s %s %s", shown[0], shown[1], shown[2]);
    if (vm.machine.runningProcedure && vm.machine.runningProcedure != Unbound)
        printFormatted(vm.printer.writeStream, " in %s\n%s", vm.machine.runningProcedure,
                       vm.machine.runningLine);
    printNewline(vm.printer.writeStream);
    for (Node* n : shown)
        deref(n);
}

Node* prim_asprop(Args in) {
    Node* word = wordNamed(in, 0);
    if (throwing()) return Unbound;
    Node* name = wordInput(in, 1);
    if (throwing()) return Unbound;
    Node* value = in[2];
    if (flagsOf(word) & PlistTraced) traceChange(word, name, value);
    Node* plist = plistOf(word);
    if (Node* found = findProperty(plist, name, false, ignoreCase())) {
        setCar(found->cdr, value);
        forgetPlainEntries();
    } else {
        setPlist(word, cons(name, cons(value, plist)));
    }
    return Unbound;
}

Node* prim_togliprop(Args in) {
    const bool ic = ignoreCase();
    Node* word = wordNamed(in, 0);
    if (throwing()) return Unbound;
    Node* name = wordInput(in, 1);
    if (throwing()) return Unbound;
    Node* plist = plistOf(word);
    if (!isCell(plist) || !isCell(plist->cdr)) return Unbound;
    if (compareWords(plist->car, name, ic) == 0) {
        setPlist(word, plist->cdr->cdr);
        return Unbound;
    }
    if (Node* previous = findProperty(plist, name, true, ic)) {
        Node* valueCell = previous->cdr;
        Node* match = valueCell->cdr;
        setCdr(valueCell, match->cdr->cdr);
        forgetPlainEntries();
    }
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"prop", Inputs(2), Prefix, prim_prop},
    {"listaprop", Inputs(1), Prefix, prim_listaprop},
    {"asprop", Inputs(3), Prefix, prim_asprop},
    {"togliprop", Inputs(2), Prefix, prim_togliprop},
};

} // namespace

const PrimitiveTable plistPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
