// The stored form of a user procedure, which the evaluator and the tree
// builder read.
//
// A procedure is a list (definition sourceLines minInputs defaultInputs
// maxInputs); definition is (formals line...), formals holding a word for each
// required input, (name default...) for each optional one, (name) for a rest
// input, and at most one integer default count.
#pragma once

#include "core/node.h"

namespace brivel {

inline Node* procedureDefinition(Node* p) { return car(p); }
inline int procedureMinInputs(Node* p) { return nth(p, 2)->intValue; }
inline int procedureDefaultInputs(Node* p) { return nth(p, 3)->intValue; }
inline int procedureMaxInputs(Node* p) { return nth(p, 4)->intValue; }

Node* makeProcedure(Node* definition, Node* sourceLines, int min, int def, int max);
// The procedure of a definition list whose shape was checked: the formals are
// read into their counts; a bad formal raises BadInputFatal (Unbound then).
Node* procedureFromDefinition(Node* definition);
// The same for a list given to applica as procedure text: a list that is not
// (formals line...) raises ApplyBadInput.
Node* procedureFromText(Node* definition);

} // namespace brivel
