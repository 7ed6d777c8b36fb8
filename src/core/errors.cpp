// raiseError and the error messages, printError, catch and throw, and the pause loop.
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>

#include "core/charset.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/words.h"
#include "core/inputs.h"

namespace brivel {

Node* pendingError = nullptr;
int lastErrorCode = -1;
bool inputBlocked = false;
bool abandonBlockedRead = false;

namespace {

enum Kind { Exit, Ordinary, Replaceable, Warning, Caller };

constexpr Kind errorKinds[] = {
#define BRIVEL_ERROR_KIND(code, name, kind) kind,
    BRIVEL_ERRORS(BRIVEL_ERROR_KIND)
#undef BRIVEL_ERROR_KIND
};
constexpr int ErrorCount = sizeof(errorKinds) / sizeof(errorKinds[0]);

// The parts of each message, in ORDER of the codes. '@n' stands for the
// name being called, '@d' for the datum, '@l' for the last call; any other
// part is a text.
const char* const messageParts[ErrorCount][5] = {
    {"Logo: Errore interno fatale.\n"},
    {"fuori spazio"},
    {"trabocco di stack"},
    {"tartaruga fuori margini"},
    {"@n", "non vuole", "@d", " come argomento"},
    {"@l", "impossibile inviare a", "@d"},
    {"argomenti insufficienti per", "@n"},
    {"@n", "non vuole", "@d", "come argomento"},
    {"Troppo entro parentesi ( )"},
    {"=", "@d"},
    {"troppe '(' "},
    {"@d", "non ha valore"},
    {"')' inattesa"},
    {"Non so come fare ", "@d"},
    {"non ho trovato l'etichetta per Acchiappa", "@d"},
    {"@d", "è già definita"},
    {"Sto fermando..."},
    {"Già rediretta"},
    {"Errore nel file system", "@d"},
    {"Penso sia SEALTRIMENTI, non SE"},
    {"@d", "nascosta da una variabile locale nella chiamata di procedura"},
    {},
    {"@d", "è una primitiva"},
    {"Non si può usare PER dentro una procedura"},
    {"Non so come fare ", "@d"},
    {"@n", "senza VERIFICA"},
    {"']' inattesa"},
    {"'}' inattesa"},
    {"Non ho potuto inizializzare la grafica"},
    {"Macro restituita", "@d", "invece di una lista"},
    {"=", "@d"},
    {"Può usare solo", "@d", "dentro una procedura"},
    {"APPLICA non vuole", "@d", "come argomento"},
    {"FINE dentro istruzione multilinea", "@d"},
    {"Logo: Memporia esaurita.\n"},
};

// Texts of this file that appear as message elements are constant words.
Node* constWord(const char* text) { return makeConstString(localText(text)); }

// Builds the message list of an error.
Node* buildMessage(int code, Node* datum, Node* lastName) {
    if (code == UserError) {
        if (datum == Unbound) return makeList({constWord("Acchiappa \"Errore")});
        if (isList(datum)) return datum;
        return makeList({datum});
    }
    if (code == FineInsideMultiline && datum == Unbound)
        return makeList({constWord("FINE dentro istruzione multilinea.\n")});
    Node* head = nullptr;
    Node** tail = &head;
    for (const char* part : messageParts[code]) {
        if (!part) break;
        Node* item;
        if (part[0] == '@' && part[1] == 'n') item = callName;
        else if (part[0] == '@' && part[1] == 'd') item = datum;
        else if (part[0] == '@' && part[1] == 'l') item = lastName;
        else item = constWord(part);
        if (item == Unbound) continue;
        Node* c = cons(item, nullptr);
        c->refcount = 1;
        *tail = c;
        tail = &c->cdr;
    }
    if (head) head->refcount = 0;
    return head;
}

void throwTo(Node* tag) {
    assign(throwTag, tag);
    StopState = Throwing;
    assign(outputValue, Unbound);
}

} // namespace

void fatalExit(const char* text) {
    printText(consoleOutput, text);
    std::fflush(stdout);
    std::exit(1);
}

void startThrow(Node* tag, Node* value) {
    assign(throwTag, tag);
    StopState = Throwing;
    assign(outputValue, value);
}

Node* raiseError(int code, Node* datum) {
    if (code < 0 || code >= ErrorCount) fatalExit("Condizione di errore sconosciuta. Errore interno\n");
    if (errorKinds[code] == Exit) fatalExit(messageParts[code][0]);
    ref(datum);
    if (code == OutOfSpace) releaseReserve();
    if (code == Halted) EventsEnabled = true;

    Node* procedure = runningProcedure;
    Node* line = runningLine;
    Node* lastName = silentCall ? silentCall : lastCall;
    if (code == DidntOutput && datum == Unbound) {
        // The input that produced nothing is reported where it was wanted.
        deref(datum);
        datum = ref(pendingCallName ? pendingCallName : Unbound);
        procedure = pendingCallProcedure;
        line = pendingCallLine;
    }
    if (lastName == nullptr) lastName = Unbound;
    Node* message = buildMessage(code, datum, lastName);
    ref(message);
    deref(datum);
    assign(silentCall, nullptr);
    bool callerKind = errorKinds[code] == Caller && !(code == UserError && datum == Unbound);
    if (callerKind && runningProcedure) {
        procedure = callerProcedure;
        line = callerLine;
    }
    if (!procedure) line = nullptr;
    assign(pendingError, makeList({makeInteger(code), message, procedure, line}));
    deref(message);

    if (errorKinds[code] == Warning) {
        printError();
        return Unbound;
    }

    // A halt is never handed to the error action: an action that outputs
    // nothing would let the run go on, and nothing could stop it.
    Node* action = valueOf(sw::suerrore);
    if (code != Halted && action != Unbound && action != nullptr && action != EmptyWord) {
        if (code == lastErrorCode) {
            printText(consoleOutput, "ciclo AzioneSuErroree\n");
            throwTo(sw::primolivello);
            return Unbound;
        }
        lastErrorCode = code;
        ref(action);
        setValue(sw::suerrore, nullptr);
        Node* result = runErrorAction(action);
        ref(result);
        setValue(sw::suerrore, action);
        deref(action);
        if (result == Unbound) return Unbound;
        if (errorKinds[code] == Replaceable) return unref(result);
        printFormatted(consoleOutput, "Non sai cosa fare con %s\n", result);
        deref(result);
        throwTo(sw::primolivello);
        return Unbound;
    }
    throwTo(sw::errore);
    return Unbound;
}

void printError() {
    if (!pendingError) return;
    int savedState = StopState;
    StopState = Running;
    bool savedReadback = printForReadback;
    printForReadback = true;
    Node* err = ref(pendingError);
    printListContents(consoleOutput, car(cdr(err)));
    if (pendingError != err) {
        deref(err);
        frontEnd->messageBox("Doppio errore", "Ho perso un messaggio di errore", Buttons::Ok);
        printForReadback = savedReadback;
        // The error raised while writing (a halt, say) stays pending with
        // its throw: putting the old state back would lose it.
        if (StopState != Throwing) StopState = savedState;
        return;
    }
    Node* procedure = car(cdr(cdr(err)));
    if (procedure) {
        Node* line = car(cdr(cdr(cdr(err))));
        printFormatted(consoleOutput, " in %s\n%s", procedure, line);
    }
    bool raisedWhileWriting = pendingError != err;
    deref(err);
    printForReadback = savedReadback;
    if (raisedWhileWriting) {
        // As above, for an error raised while the place was written.
        if (StopState != Throwing) StopState = savedState;
        return;
    }
    assign(pendingError, nullptr);
    printNewline(consoleOutput);
    StopState = savedState;
}

Node* pauseLoop() {
    Node* result = Unbound;
    if (pendingError) printError();
    Node* savedProc = ref(runningProcedure);
    assign(runningProcedure, nullptr);
    printText(consoleOutput, localText("Vado in pausa…"));
    bool wasBlocked = inputBlocked;
    inputBlocked = false;
    int savedExpectation = valueExpectation;
    bool unwinding = false;
    do {
        if (savedProc) printValue(consoleOutput, savedProc);
        printNewline(consoleOutput);
        InputMode = InputPause;
        Node* text = readLine(consoleStream, "? ");
        ref(text);
        Node* line = throwing() ? nullptr : parseLine(text, true);
        ref(line);
        deref(text);
        InputMode = InputEntry;
        if (EventsEnabled && frontEnd) frontEnd->pumpMessages();
        valueExpectation = 5;
        if (line && !throwing()) runInstructionLine(line);
        deref(line);
        if (throwing()) {
            if (compareWords(throwTag, sw::pausa, true) == 0) {
                result = ref(outputValue);
                assign(outputValue, Unbound);
                StopState = Running;
                break;
            } else if (compareWords(throwTag, sw::errore, true) == 0) {
                printError();
                StopState = Running;
            } else {
                unwinding = true;
                break;
            }
        }
    } while (StopState == Running);
    inputBlocked = wasBlocked;
    valueExpectation = savedExpectation;
    assign(runningProcedure, savedProc);
    deref(savedProc);
    if (unwinding && wasBlocked) {
        inputBlocked = false;
        abandonBlockedRead = true;
    }
    return result == Unbound ? Unbound : unref(result);
}

namespace {

// errore: outputs the pending error and clears it.
Node* prim_errore(Args) {
    Node* e = pendingError;
    if (!e) return nullptr;
    ref(e);
    assign(pendingError, nullptr);
    return unref(e);
}

// lancia tag [value]
Node* prim_lancia(Args in) {
    if (throwing()) return Unbound;
    Node* tag = in[0];
    Node* value = in.size() > 1 ? in[1] : Unbound;
    if (compareWords(tag, sw::errore, true) == 0) {
        raiseError(UserError, value);
        return Unbound;
    }
    startThrow(tag, value);
    return Unbound;
}

// acchiappa tag list: the catch runs in the evaluator.
Node* prim_acchiappa(Args in) {
    Node* body = TRY(runListInput(in, 1));
    return makeContinuation(BeginCatch, cons(in[0], body));
}

Node* prim_pausa(Args) { return pauseLoop(); }

Node* prim_continua(Args in) {
    startThrow(sw::pausa, in.size() ? in[0] : Unbound);
    return Unbound;
}

Node* prim_alt(Args) {
    frontEnd->requestHalt();
    return Unbound;
}

const PrimitiveRow rows[] = {
    {"acchiappa", Inputs(2), Macro, prim_acchiappa},
    {"co", Inputs(OmittableAtEnd, 1, 1), Prefix, prim_continua},
    {"continua", Inputs(OmittableAtEnd, 1, 1), Prefix, prim_continua},
    {"errore", Inputs(0), Prefix, prim_errore},
    {"alt", Inputs(0), Prefix, prim_alt},
    {"pausa", Inputs(0), Prefix, prim_pausa},
    {"lancia", Inputs(1, 1, 2), Prefix, prim_lancia},
};

} // namespace

const PrimitiveTable errorPrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
