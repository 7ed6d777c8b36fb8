// The primitive table: one row per built-in procedure, one table per file.
//
// Each file that defines primitives exports one PrimitiveTable listing its rows
// (Italian name, input counts, priority, handler); installPrimitives creates one
// primitive node and one WordObject per row, in the order of BRIVEL_PRIMITIVE_TABLES
// and of the rows within each table.
#pragma once

#include <cstddef>

#include "core/node.h"

namespace brivel {

// Input counts: minInputs is the count required inside parentheses (-1 for a
// special form, 512 for "default count, may be left out at the end of a line");
// defaultInputs the count taken without parentheses; maxInputs the most
// accepted inside parentheses (-1 any number). Priority: 0 tail primitive,
// 1 macro, 2 ordinary prefix, 3..5 infix operators, 6 the tight minus.
struct PrimitiveRow {
    const char* name;
    int16_t minInputs;
    int16_t defaultInputs;
    int16_t maxInputs;
    int16_t priority;
    Handler handler;
};

struct PrimitiveTable {
    const PrimitiveRow* rows;
    size_t count;
};

#define BRIVEL_TABLE(rows) PrimitiveTable{rows, sizeof(rows) / sizeof(rows[0])}

// Every primitive table of the system, in installation ORDER.
#define BRIVEL_PRIMITIVE_TABLES(X)                                                                 \
    X(topLevelPrimitives)                                                                          \
    X(readerPrimitives)                                                                            \
    X(printerPrimitives)                                                                           \
    X(evaluatorPrimitives)                                                                         \
    X(errorPrimitives)                                                                             \
    X(controlPrimitives)                                                                           \
    X(arithmeticPrimitives)                                                                        \
    X(listPrimitives)                                                                              \
    X(plistPrimitives)                                                                             \
    X(procedurePrimitives)                                                                         \
    X(workspacePrimitives)                                                                         \
    X(workspaceFilePrimitives)                                                                     \
    X(streamPrimitives)                                                                            \
    X(directoryPrimitives)                                                                         \
    X(textScreenPrimitives)                                                                        \
    X(turtlePrimitives)                                                                            \
    X(penPrimitives)                                                                               \
    X(surfacePrimitives)                                                                           \
    X(cameraPrimitives)                                                                            \
    X(solidPrimitives)                                                                             \
    X(windowPrimitives)

#define BRIVEL_DECLARE_TABLE(name) extern const PrimitiveTable name;
BRIVEL_PRIMITIVE_TABLES(BRIVEL_DECLARE_TABLE)
#undef BRIVEL_DECLARE_TABLE

// Installs every row of every table.
void installPrimitives();

// The primitive's input counts as stored in its node.
inline int primMinInputs(const Node* p) { return p->p1.minInputs; }
inline int primDefaultInputs(const Node* p) { return p->p2.defaultInputs; }
inline int primMaxInputs(const Node* p) { return p->p2.maxInputs; }
inline int primPriority(const Node* p) { return p->p1.priority; }

} // namespace brivel
