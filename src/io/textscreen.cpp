// Text-screen primitives kept for programs written for character terminals.
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"

namespace brivel {

namespace {

Node* prim_puliscitesto(Args) {
    if (vm.frontEnd) vm.frontEnd->clearHistory();
    return Unbound;
}

// The command window has no addressable cursor: it is always at the origin.
Node* prim_cursore(Args) { return makeList({makeInteger(0), makeInteger(0)}); }

Node* prim_asmargini(Args) { return Unbound; }

// standout thing: the printed form of the input, with no highlighting, as
// one word of at most 299 characters.
Node* prim_standout(Args in) {
    char buffer[300];
    StringSink sink(buffer, sizeof buffer);
    Node* thing = in[0];
    if (isList(thing)) printListContents(&sink, thing);
    else printValue(&sink, thing);
    return makeStringFrom(buffer);
}

// clang-format off
const PrimitiveRow rows[] = {
    {"puliscitesto", Inputs(0), Prefix, prim_puliscitesto},
    {"pt", Inputs(0), Prefix, prim_puliscitesto},
    {"cursore", Inputs(0), Prefix, prim_cursore},
    {"asmargini", Inputs(1), Prefix, prim_asmargini},
    {"standout", Inputs(1), Prefix, prim_standout},
};
// clang-format on

} // namespace

const PrimitiveTable textScreenPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
