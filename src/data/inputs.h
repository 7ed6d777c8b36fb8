// The shared input checks of every primitive, and comparisons of values.
//
// Each check works on one cell of a handler's input list: it converts the
// cell's content, stores the converted value back into the cell and returns
// it; a bad input raises BadInput naming it, and a replacement supplied by the
// error action is stored and checked again. Once StopState is Throwing the
// checks give up and return Unbound (booleanInput -1).
#pragma once

#include "core/node.h"

namespace brivel {

Node* numberInput(Node* cell);
Node* integerInput(Node* cell);
Node* naturalInput(Node* cell);
Node* wordInput(Node* cell);
Node* charInput(Node* cell);
Node* listInput(Node* cell);
Node* nonEmptyInput(Node* cell);
int booleanInput(Node* cell);
// Any input to run: a word is parsed into a list; an array is refused.
Node* runListInput(Node* cell);

int compareNumbers(Node* a, Node* b);
// -9999 when either is not a word.
int compareWords(Node* a, Node* b, bool ignoreCase);
bool equalValues(Node* a, Node* b, bool ignoreCase);
// True when ignoramaiu is vero.
bool ignoreCase();

// The truth words as nodes.
Node* truth(bool b);

// Seeds the random generator.
void seedRandom(uint32_t seed);

} // namespace brivel
