// User procedures: per and definisci, variables and locals (the stored form
// of a procedure is core's, core/procedure.h).
#pragma once

#include "core/node.h"
#include "core/primitives.h"
#include "core/procedure.h"

namespace brivel {

// definisci and .defmacro: defines the procedure of inputs (name definition).
Node* defineProcedure(Args in, bool macro);
// The procedure's source lines, built and stored first when empty.
Node* buildSourceLines(Node* procedure, Node* name);
// An input check for names: refuses lists and arrays.
Node* nameInput(Args in, int i);

} // namespace brivel
