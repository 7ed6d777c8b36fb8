// Features this build does not have yet: a clear message instead of silence.
#include "core/unbuilt.h"

#include "core/charset.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/interpreter.h"
#include "core/primitives.h"

namespace brivel {

namespace {

void unavailable(const char* caption, const char* text) {
    if (vm.frontEnd) vm.frontEnd->messageBox(localText(caption), localText(text), Buttons::Ok);
}

// aiuto [topic]: the help at a topic, or at its contents.
Node* prim_aiuto(Args) {
    helpUnavailable();
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"aiuto", Inputs(OmittableAtEnd, 1, 1), Prefix, prim_aiuto},
};

} // namespace

void helpUnavailable() {
    unavailable("Aiuto", "L'aiuto non è ancora disponibile in questa versione di Brivel.");
}

void editorUnavailable() {
    unavailable("Editor", "L'editor non è ancora disponibile in questa versione di Brivel: "
                          "le procedure si definiscono con PER ... FINE.");
}

const PrimitiveTable unbuiltPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
