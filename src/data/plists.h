// Property lists: the lookup shared by the property-list primitives.
#pragma once

#include "core/node.h"

namespace brivel {

// Walks a property list (name value name value ...) for a property name,
// names compared by compareWords under ignoreCase. Returns the cell holding
// the matching name, or with `before` set the name cell of the pair in front
// of it (null when the match is the first pair); null when nothing matches.
Node* findProperty(Node* plist, Node* name, bool before, bool ignoreCase);

} // namespace brivel
