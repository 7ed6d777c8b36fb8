// raiseError and the error messages, printError, catch and throw, and the pause loop.
#include "core/errors.h"
#include "core/interpreter.h"

#include <cstdio>
#include <cstdlib>

#include "core/charset.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/words.h"

namespace brivel {

namespace {

enum Kind { Exit, Ordinary, Replaceable, Warning, Caller };

constexpr Kind errorKinds[] = {
#define BRIVEL_ERROR_KIND(code, name, kind, ...) kind,
    BRIVEL_ERRORS(BRIVEL_ERROR_KIND)
#undef BRIVEL_ERROR_KIND
};
constexpr int ErrorCount = sizeof(errorKinds) / sizeof(errorKinds[0]);

// The parts of each message.
const char* const messageParts[ErrorCount][5] = {
#define BRIVEL_ERROR_PARTS(code, name, kind, ...) {__VA_ARGS__},
    BRIVEL_ERRORS(BRIVEL_ERROR_PARTS)
#undef BRIVEL_ERROR_PARTS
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
    ListBuilder out;
    for (const char* part : messageParts[code]) {
        if (!part) break;
        Node* item;
        if (part[0] == '@' && part[1] == 'n') item = vm.machine.callName;
        else if (part[0] == '@' && part[1] == 'd') item = datum;
        else if (part[0] == '@' && part[1] == 'l') item = lastName;
        else item = constWord(part);
        if (item != Unbound) out.add(item);
    }
    return out.take();
}

void throwTo(Node* tag) {
    assign(vm.machine.throwTag, tag);
    vm.machine.StopState = Throwing;
    assign(vm.machine.outputValue, Unbound);
}

} // namespace

void fatalExit(const char* text) {
    printText(vm.printer.consoleOutput, text);
    std::fflush(stdout);
    std::exit(1);
}

void startThrow(Node* tag, Node* value) {
    assign(vm.machine.throwTag, tag);
    vm.machine.StopState = Throwing;
    assign(vm.machine.outputValue, value);
}

namespace {

// True when the variable suerrore holds an error action.
bool hasErrorAction() {
    Node* action = valueOf(sw::suerrore);
    return action != Unbound && action != nullptr && action != vm.objects.EmptyWord;
}

} // namespace

Node* raiseError(int code, Node* datum) {
    if (code < 0 || code >= ErrorCount)
        fatalExit("Condizione di errore sconosciuta. Errore interno\n");
    if (errorKinds[code] == Exit) fatalExit(messageParts[code][0]);
    // An error action that keeps raising errors of its own (two of them in
    // turn, which the loop check below does not see) may call no procedure
    // and run no loop, so nothing else would look for a halt: it is looked
    // for before the action runs again, and Alt or Ctrl-C stops the run.
    if (code != Halted && errorKinds[code] != Warning && hasErrorAction() && poll(true))
        return Unbound;
    ref(datum);
    if (code == OutOfSpace) releaseReserve();
    if (code == Halted) vm.session.EventsEnabled = true;

    Node* procedure = vm.machine.runningProcedure;
    Node* line = vm.machine.runningLine;
    Node* lastName = vm.machine.silentCall ? vm.machine.silentCall : vm.machine.lastCall;
    if (code == DidntOutput && datum == Unbound) {
        // The input that produced nothing is reported where it was wanted.
        deref(datum);
        datum = ref(vm.machine.pendingCallName ? vm.machine.pendingCallName : Unbound);
        procedure = vm.machine.pendingCallProcedure;
        line = vm.machine.pendingCallLine;
    }
    if (lastName == nullptr) lastName = Unbound;
    Node* message = buildMessage(code, datum, lastName);
    ref(message);
    deref(datum);
    assign(vm.machine.silentCall, nullptr);
    bool callerKind = errorKinds[code] == Caller && !(code == UserError && datum == Unbound);
    if (callerKind && vm.machine.runningProcedure) {
        procedure = vm.machine.callerProcedure;
        line = vm.machine.callerLine;
    }
    if (!procedure) line = nullptr;
    assign(vm.errors.pendingError, makeList({makeInteger(code), message, procedure, line}));
    deref(message);

    if (errorKinds[code] == Warning) {
        printError();
        return Unbound;
    }

    // A halt is never handed to the error action: an action that outputs
    // nothing would let the run go on, and nothing could stop it.
    if (code != Halted && hasErrorAction()) {
        Node* action = valueOf(sw::suerrore);
        if (code == vm.errors.lastErrorCode) {
            printText(vm.printer.consoleOutput, "ciclo AzioneSuErroree\n");
            throwTo(sw::primolivello);
            return Unbound;
        }
        vm.errors.lastErrorCode = code;
        ref(action);
        setValue(sw::suerrore, nullptr);
        Node* result = runErrorAction(action);
        ref(result);
        setValue(sw::suerrore, action);
        deref(action);
        if (result == Unbound) return Unbound;
        if (errorKinds[code] == Replaceable) return unref(result);
        printFormatted(vm.printer.consoleOutput, "Non sai cosa fare con %s\n", result);
        deref(result);
        throwTo(sw::primolivello);
        return Unbound;
    }
    throwTo(sw::errore);
    return Unbound;
}

void printError() {
    if (!vm.errors.pendingError) return;
    StopStateValue savedState = vm.machine.StopState;
    vm.machine.StopState = Running;
    bool savedReadback = vm.printer.printForReadback;
    vm.printer.printForReadback = true;
    Node* err = ref(vm.errors.pendingError);
    printListContents(vm.printer.consoleOutput, car(cdr(err)));
    if (vm.errors.pendingError != err) {
        deref(err);
        vm.frontEnd->messageBox("Doppio errore", "Ho perso un messaggio di errore", Buttons::Ok);
        vm.printer.printForReadback = savedReadback;
        // The error raised while writing (a halt, say) stays pending with
        // its throw: putting the old state back would lose it.
        if (vm.machine.StopState != Throwing) vm.machine.StopState = savedState;
        return;
    }
    Node* procedure = car(cdr(cdr(err)));
    if (procedure) {
        Node* line = car(cdr(cdr(cdr(err))));
        printFormatted(vm.printer.consoleOutput, " in %s\n%s", procedure, line);
    }
    bool raisedWhileWriting = vm.errors.pendingError != err;
    deref(err);
    vm.printer.printForReadback = savedReadback;
    if (raisedWhileWriting) {
        // As above, for an error raised while the place was written.
        if (vm.machine.StopState != Throwing) vm.machine.StopState = savedState;
        return;
    }
    assign(vm.errors.pendingError, nullptr);
    printNewline(vm.printer.consoleOutput);
    vm.machine.StopState = savedState;
}

Node* pauseLoop() {
    Node* result = Unbound;
    if (vm.errors.pendingError) printError();
    // A case word or nothing: the register holds no count.
    Node* savedProc = vm.machine.runningProcedure;
    vm.machine.runningProcedure = nullptr;
    printText(vm.printer.consoleOutput, localText("Vado in pausa…"));
    bool wasBlocked = vm.errors.inputBlocked;
    vm.errors.inputBlocked = false;
    ValueExpectation savedExpectation = vm.machine.valueExpectation;
    bool unwinding = false;
    do {
        if (savedProc) printValue(vm.printer.consoleOutput, savedProc);
        printNewline(vm.printer.consoleOutput);
        vm.reader.InputMode = InputPause;
        Node* text = readLine(vm.reader.consoleStream, "? ");
        ref(text);
        Node* line = throwing() ? nullptr : parseLine(text, true);
        ref(line);
        deref(text);
        vm.reader.InputMode = InputEntry;
        if (vm.session.EventsEnabled && vm.frontEnd) vm.frontEnd->pumpMessages();
        vm.machine.valueExpectation = ValueOptional;
        if (line && !throwing()) runInstructionLine(line);
        deref(line);
        if (throwing()) {
            if (compareWords(vm.machine.throwTag, sw::pausa, true) == 0) {
                result = ref(vm.machine.outputValue);
                assign(vm.machine.outputValue, Unbound);
                vm.machine.StopState = Running;
                break;
            } else if (compareWords(vm.machine.throwTag, sw::errore, true) == 0) {
                printError();
                vm.machine.StopState = Running;
            } else {
                unwinding = true;
                break;
            }
        }
    } while (vm.machine.StopState == Running);
    vm.errors.inputBlocked = wasBlocked;
    vm.machine.valueExpectation = savedExpectation;
    vm.machine.runningProcedure = savedProc;
    if (unwinding && wasBlocked) {
        vm.errors.inputBlocked = false;
        vm.errors.abandonBlockedRead = true;
    }
    return result == Unbound ? Unbound : unref(result);
}

namespace {

// errore: outputs the pending error and clears it.
Node* prim_errore(Args) {
    Node* e = vm.errors.pendingError;
    if (!e) return nullptr;
    ref(e);
    assign(vm.errors.pendingError, nullptr);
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
    vm.frontEnd->requestHalt();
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
