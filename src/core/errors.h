// Error codes, raiseError, the pending error message, catch tags and the pause loop.
#pragma once

#include "core/interpreter.h"
#include "core/node.h"

namespace brivel {

// The error codes, each with its kind and the parts of its message: '@n'
// stands for the name being called, '@d' for the datum, '@l' for the last
// call; any other part is a text.
//   X(code, name, kind, message parts...)
#define BRIVEL_ERRORS(X)                                                                           \
    X(0, FatalError, Exit, "Logo: Errore interno fatale.\n")                                       \
    X(1, OutOfSpace, Ordinary, "fuori spazio")                                                     \
    X(2, StackOverflow, Ordinary, "trabocco di stack")                                             \
    X(3, TurtleOutOfBounds, Ordinary, "tartaruga fuori margini")                                   \
    X(4, BadInputFatal, Ordinary, "@n", "non vuole", "@d", " come argomento")                      \
    X(5, DidntOutput, Replaceable, "@l", "impossibile inviare a", "@d")                            \
    X(6, NotEnoughInputs, Ordinary, "argomenti insufficienti per", "@n")                           \
    X(7, BadInput, Replaceable, "@n", "non vuole", "@d", "come argomento")                         \
    X(8, TooMuchInParens, Ordinary, "Troppo entro parentesi ( )")                                  \
    X(9, UnusedValue, Ordinary, "=", "@d")                                                         \
    X(10, MissingCloseParen, Ordinary, "troppe '(' ")                                              \
    X(11, NoValue, Replaceable, "@d", "non ha valore")                                             \
    X(12, UnexpectedCloseParen, Ordinary, "')' inattesa")                                          \
    X(13, DontKnowHow, Replaceable, "Non so come fare ", "@d")                                     \
    X(14, NoCatchTag, Ordinary, "non ho trovato l'etichetta per Acchiappa", "@d")                  \
    X(15, AlreadyDefined, Ordinary, "@d", "è già definita")                                        \
    X(16, Halted, Ordinary, "Sto fermando...")                                                     \
    X(17, AlreadyRedirected, Ordinary, "Già rediretta")                                            \
    X(18, FileSystemError, Ordinary, "Errore nel file system", "@d")                               \
    X(19, IfWarning, Warning, "Penso sia SEALTRIMENTI, non SE")                                    \
    X(20, ShadowWarning, Warning, "@d",                                                            \
      "nascosta da una variabile locale nella chiamata di procedura")                              \
    X(21, UserError, Caller)                                                                       \
    X(22, IsPrimitive, Ordinary, "@d", "è una primitiva")                                          \
    X(23, PerInsideProcedure, Ordinary, "Non si può usare PER dentro una procedura")               \
    X(24, DontKnowHowFatal, Ordinary, "Non so come fare ", "@d")                                   \
    X(25, NoTest, Ordinary, "@n", "senza VERIFICA")                                                \
    X(26, UnexpectedCloseBracket, Ordinary, "']' inattesa")                                        \
    X(27, UnexpectedCloseBrace, Ordinary, "'}' inattesa")                                          \
    X(28, GraphicsInitFailed, Ordinary, "Non ho potuto inizializzare la grafica")                  \
    X(29, BadMacroOutput, Ordinary, "Macro restituita", "@d", "invece di una lista")               \
    X(30, UnusedValueAtEnd, Caller, "=", "@d")                                                     \
    X(31, OnlyInsideProcedure, Ordinary, "Può usare solo", "@d", "dentro una procedura")           \
    X(32, ApplyBadInput, Replaceable, "APPLICA non vuole", "@d", "come argomento")                 \
    X(33, FineInsideMultiline, Ordinary, "FINE dentro istruzione multilinea", "@d")                \
    X(34, OutOfMemoryFatal, Exit, "Logo: Memporia esaurita.\n")

enum ErrorCode : int {
#define BRIVEL_ERROR_ENUM(code, name, kind, ...) name = code,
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
