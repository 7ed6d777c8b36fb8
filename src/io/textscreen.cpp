// Text-screen primitives kept for programs written for character terminals.
#include "core/frontend.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/words.h"

namespace brivel {

namespace {

Node* prim_puliscitesto(Node*) {
    if (frontEnd) frontEnd->clearHistory();
    return Unbound;
}

// The command window has no addressable cursor: it is always at the origin.
Node* prim_cursore(Node*) { return makeList({makeInteger(0), makeInteger(0)}); }

Node* prim_asmargini(Node*) { return Unbound; }

// standout thing: the printed form of the input, with no highlighting, as
// one word of at most 299 characters.
Node* prim_standout(Node* inputs) {
    char buffer[300];
    StringSink sink(buffer, sizeof buffer);
    Node* thing = car(inputs);
    if (isList(thing))
        printListContents(&sink, thing);
    else
        printValue(&sink, thing);
    return makeStringFrom(buffer);
}

// clang-format off
const PrimitiveRow rows[] = {
    {"puliscitesto", 0, 0, 0, 2, prim_puliscitesto},
    {"pt", 0, 0, 0, 2, prim_puliscitesto},
    {"cursore", 0, 0, 0, 2, prim_cursore},
    {"asmargini", 1, 1, 1, 2, prim_asmargini},
    {"standout", 1, 1, 1, 2, prim_standout},
};
// clang-format on

} // namespace

const PrimitiveTable textScreenPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
