// The front-end state shared between the interpreter and the front ends.
#include "core/frontend.h"
#include "core/interpreter.h"
#include "core/unbuilt.h"

namespace brivel {

void FrontEnd::requestHalt() { vm.session.HaltPending = true; }

bool FrontEnd::editFile(const std::string&) {
    editorUnavailable();
    return false;
}

} // namespace brivel
