// Error codes, raiseError, the pending error message, catch tags and the pause loop.
#pragma once

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// The error codes with their kinds. The message parts live in errors.cpp,
// in a table kept in the same ORDER.
//   X(code, name, kind)
#define BRIVEL_ERRORS(X)                                                                           \
    X(0, FatalError, Exit)                                                                         \
    X(1, OutOfSpace, Ordinary)                                                                     \
    X(2, StackOverflow, Ordinary)                                                                  \
    X(3, TurtleOutOfBounds, Ordinary)                                                              \
    X(4, BadInputFatal, Ordinary)                                                                  \
    X(5, DidntOutput, Replaceable)                                                                 \
    X(6, NotEnoughInputs, Ordinary)                                                                \
    X(7, BadInput, Replaceable)                                                                    \
    X(8, TooMuchInParens, Ordinary)                                                                \
    X(9, UnusedValue, Ordinary)                                                                    \
    X(10, MissingCloseParen, Ordinary)                                                             \
    X(11, NoValue, Replaceable)                                                                    \
    X(12, UnexpectedCloseParen, Ordinary)                                                          \
    X(13, DontKnowHow, Replaceable)                                                                \
    X(14, NoCatchTag, Ordinary)                                                                    \
    X(15, AlreadyDefined, Ordinary)                                                                \
    X(16, Halted, Ordinary)                                                                        \
    X(17, AlreadyRedirected, Ordinary)                                                             \
    X(18, FileSystemError, Ordinary)                                                               \
    X(19, IfWarning, Warning)                                                                      \
    X(20, ShadowWarning, Warning)                                                                  \
    X(21, UserError, Caller)                                                                       \
    X(22, IsPrimitive, Ordinary)                                                                   \
    X(23, PerInsideProcedure, Ordinary)                                                            \
    X(24, DontKnowHowFatal, Ordinary)                                                              \
    X(25, NoTest, Ordinary)                                                                        \
    X(26, UnexpectedCloseBracket, Ordinary)                                                        \
    X(27, UnexpectedCloseBrace, Ordinary)                                                          \
    X(28, GraphicsInitFailed, Ordinary)                                                            \
    X(29, BadMacroOutput, Ordinary)                                                                \
    X(30, UnusedValueAtEnd, Caller)                                                                \
    X(31, OnlyInsideProcedure, Ordinary)                                                           \
    X(32, ApplyBadInput, Replaceable)                                                              \
    X(33, FineInsideMultiline, Ordinary)                                                           \
    X(34, OutOfMemoryFatal, Exit)

enum ErrorCode : int {
#define BRIVEL_ERROR_ENUM(code, name, kind) name = code,
    BRIVEL_ERRORS(BRIVEL_ERROR_ENUM)
#undef BRIVEL_ERROR_ENUM
};


// Raises an error with an optional datum (null for none). Returns a
// replacement value supplied by the error action, or Unbound; unless it
// returned a replacement, StopState is Throwing afterwards (warnings aside).
Node* raiseError(int code, Node* datum = Unbound);
// Raises an error that has no datum.
inline Node* raiseErrorNoDatum(int code) { return raiseError(code, Unbound); }
// Writes the pending error to the console and clears it.
void printError();
// Ends the program with exit status 1 after writing the text.
[[noreturn]] void fatalExit(const char* text);

// The pause loop; outputs the value given to continua, or Unbound.
Node* pauseLoop();

// Starts a throw with a tag and value (lancia, continua).
void startThrow(Node* tag, Node* value);


} // namespace brivel
