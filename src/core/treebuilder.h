// The expression tree builder: token lists into call trees, cached on the lists.
#pragma once

#include "core/node.h"

namespace brivel {

// Turns a list into a Tree when analysis gives at least one call tree.
void makeTree(Node* list);
// Turns a procedure body (a list of lines) into a Tree of chained line trees.
void makeBodyTree(Node* body);
void untreeify(Node* cell);
void untreeifyAll(Node* list);
void untreeifyProcedure(Node* name);
// Makes every cached call tree be rebuilt on its next use (a default input
// count changed).
void invalidateTrees();
int priorityOf(Node* token);

} // namespace brivel
