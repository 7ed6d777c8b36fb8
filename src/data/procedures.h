// User procedures: their stored form, per and definisci, variables and locals.
//
// A procedure is a list (definition sourceLines minInputs defaultInputs
// maxInputs); definition is (formals line...), formals holding a word for each
// required input, (name default...) for each optional one, (name) for a rest
// input, and at most one integer default count.
#pragma once

#include "core/node.h"
#include "core/primitives.h"

namespace brivel {

inline Node* procedureDefinition(Node* p) { return car(p); }
inline int procedureMinInputs(Node* p) { return nth(p, 2)->intValue; }
inline int procedureDefaultInputs(Node* p) { return nth(p, 3)->intValue; }
inline int procedureMaxInputs(Node* p) { return nth(p, 4)->intValue; }

// Defines a procedure: mode 0 definisci and 1 .defmacro take their inputs
// (name definition); mode -1 builds the procedure of a definition list and
// returns it without installing it (in is then empty).
Node* defineProcedure(Args in, Node* definition, int mode);
// The procedure's source lines, built and stored first when empty.
Node* buildSourceLines(Node* procedure, Node* name);
// An input check for names: refuses lists and arrays.
Node* nameInput(Args in, int i);

} // namespace brivel
