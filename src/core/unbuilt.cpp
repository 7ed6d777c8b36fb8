// Features this build does not have yet: a clear message instead of silence.
#include "core/unbuilt.h"

#include "core/charset.h"
#include "core/frontend.h"
#include "core/interpreter.h"

namespace brivel {

namespace {

void unavailable(const char* caption, const char* text) {
    if (vm.frontEnd) vm.frontEnd->messageBox(localText(caption), localText(text), Buttons::Ok);
}

} // namespace

void editorUnavailable() {
    unavailable("Editor", "L'editor non è ancora disponibile in questa versione di Brivel: "
                          "le procedure si definiscono con PER ... FINE.");
}

} // namespace brivel
