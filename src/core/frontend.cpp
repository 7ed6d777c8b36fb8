// The front-end state shared between the interpreter and the front ends.
#include "core/interpreter.h"
#include "core/frontend.h"

namespace brivel {



void FrontEnd::requestHalt() { vm.session.HaltPending = true; }

} // namespace brivel
