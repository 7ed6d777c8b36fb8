// The procedure of a definition list (formals, then lines), not installed.
#include "core/procedure.h"

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/interpreter.h"
#include "core/reader.h"
#include "core/words.h"

namespace brivel {

Node* makeProcedure(Node* definition, Node* sourceLines, int min, int def, int max) {
    return makeList(
        {definition, sourceLines, makeInteger(min), makeInteger(def), makeInteger(max)});
}

Node* procedureFromDefinition(Node* definition) {
    ref(definition);
    // The formals become their token list.
    Node* formalsList = car(definition);
    if (formalsList) {
        makeParsedList(formalsList);
        if (nodeType(formalsList) == ParsedList) setCar(definition, aux(formalsList));
    }
    int min = 0, def = 0, max = 0;
    // A refused formal refuses the whole definition, even where an error
    // action lets the run go on after the error.
    bool refused = false;
    for (Node* l = car(definition); isListCell(l) && !throwing(); l = cdr(l)) {
        Node* item = car(l);
        if (isList(item) && item && max != -1) {
            makeParsedList(item);
            if (nodeType(item) == ParsedList) setCar(l, aux(item));
            // An optional or rest input is named by a word. (The parsed
            // list now stands in the item's place; the item may be gone.)
            if (!isWord(car(car(l)))) {
                refused = true;
                raiseError(BadInputFatal, car(l));
                break;
            }
            ++max;
            if (!cdr(car(l))) max = -1;
        } else if (nodeType(item) == IntegerWord && min <= item->intValue &&
                   (uint32_t)item->intValue <= (uint32_t)max) {
            def = item->intValue;
        } else if (max == min && isWord(item)) {
            ++min, ++max, ++def;
        } else {
            refused = true;
            raiseError(BadInputFatal, item);
            break;
        }
        if (poll(false)) break;
    }
    if (refused || throwing()) {
        deref(definition);
        return Unbound;
    }
    Node* procedure = makeProcedure(definition, nullptr, min, def, max);
    deref(definition);
    return procedure;
}

Node* procedureFromText(Node* definition) {
    if (!(isList(definition) && definition && isList(car(definition)))) {
        raiseError(ApplyBadInput, definition);
        return Unbound;
    }
    return procedureFromDefinition(definition);
}

} // namespace brivel
