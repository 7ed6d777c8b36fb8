// per and .macro reading bodies, definisci, testo, assegna and locale.
#include "data/procedures.h"
#include "core/interpreter.h"

#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/toplevel.h"
#include "core/treebuilder.h"
#include "core/words.h"

namespace brivel {

namespace {

// The default count of whatever a name holds, or -1.
int oldDefaultInputs(Node* name) {
    Node* p = procedureOf(name);
    if (isPrimitive(p)) return primDefaultInputs(p);
    // The empty list is null and still passes isList, so p is tested as well. The -1 below means
    // that no callable procedure held the name.
    if (isList(p) && p) return procedureDefaultInputs(p);
    return -1;
}

// Trees built earlier have their inputs grouped by the old default count, so they are dropped when
// that count changes: 2 to 1 invalidates them, 2 to 2 or a former -1 does not. The old count has
// to be read by the caller beforehand, because setProcedure replaces what it is read from.
void install(Node* name, Node* procedure, bool macro, int oldDefault, int newDefault) {
    setProcedure(name, procedure);
    if (macro) addFlags(name, ProcMacro);
    else clearFlags(name, ProcMacro);
    if (oldDefault >= 0 && oldDefault != newDefault) invalidateTrees();
    vm.session.WorkspaceDirty = true;
}

bool isConsole(InputStream* s) { return s == vm.reader.consoleStream; }

// The body of per and .macro: the title line's tokens, then lines from loadStream.
Node* readDefinition(Node* tokens, bool macro) {
    vm.session.WorkspaceDirty = true;
    vm.reader.InputMode = InputDefine;
    // The extra reference keeps the previous call name alive while callName holds per or .macro,
    // the name the errors below report. Restore puts it back on every return path.
    Node* savedCall = ref(vm.machine.callName);
    assign(vm.machine.callName, macro ? sw::macro : sw::per);
    struct Restore {
        Node* saved;
        ~Restore() {
            vm.reader.InputMode = InputEntry;
            vm.machine.definitionPending = 0;
            assign(vm.machine.callName, saved);
            deref(saved);
        }
    } restore{savedCall};

    // Only a definition typed at the console is refused inside a running procedure; one read from
    // a file goes on.
    if (vm.machine.runningProcedure && isConsole(vm.reader.loadStream)) {
        raiseError(PerInsideProcedure);
        return Unbound;
    }
    if (!tokens) {
        raiseError(NotEnoughInputs, vm.machine.callName);
        return Unbound;
    }
    Node* name = car(tokens);
    if (nodeType(name) != CaseWord || numberSyntax(name)) {
        raiseError(BadInputFatal, name);
        return Unbound;
    }
    Node* old = procedureOf(name);
    // At the console an existing procedure has to be erased before per can define it again. While
    // a file loads, user procedures are replaced silently, but a primitive is refused in both
    // cases.
    if ((old != Unbound && isConsole(vm.reader.loadStream)) || isPrimitive(old)) {
        raiseError(AlreadyDefined, name);
        return Unbound;
    }
    int oldDefault = oldDefaultInputs(name);

    // min counts the required inputs, max adds the optional ones and becomes -1 once a rest input
    // removes the limit, and def is the count used without parentheses. For :a :b [:c 5] 3 the
    // values end as min 2, max 3, def 3; without the final 3, def stays 2.
    int min = 0, def = 0, max = 0;
    ListBuilder formals;
    for (Node* l = cdr(tokens); isListCell(l) && !throwing(); l = cdr(l)) {
        Node* item = car(l);
        // A list is an optional input with its default expression, or the rest input when nothing
        // follows the name. The test on max refuses further lists after a rest input.
        if (isList(item) && item && max != -1) {
            makeParsedList(item);
            Node* tokensOf = nodeType(item) == ParsedList ? aux(item) : nullptr;
            if (nodeType(car(tokensOf)) != ColonWord) {
                raiseError(BadInputFatal, item);
                break;
            }
            ++max;
            if (!cdr(tokensOf)) max = -1;
            formals.add(cons(car(car(tokensOf)), cdr(tokensOf)));
        } else if (nodeType(item) == ColonWord && max == min) {
            ++min, ++max, ++def;
            formals.add(car(item));
        } else if (nodeType(item) == IntegerWord && min <= item->intValue &&
                   (uint32_t)item->intValue <= (uint32_t)max) {
            def = item->intValue;
            formals.add(item);
        } else {
            raiseError(BadInputFatal, item);
            break;
        }
    }
    Node* formalList = ref(formals.take());
    if (throwing()) {
        deref(formalList);
        return Unbound;
    }
    ListBuilder source, definition;
    source.add(vm.top.topLevelLine);
    definition.add(formalList);
    deref(formalList);
    // The count stays set while the body is being read. If it is cleared meanwhile, the loop ends
    // and the test after it discards the body.
    ++vm.machine.definitionPending;
    while (!throwing() && vm.machine.definitionPending && !vm.reader.loadStream->atEnd()) {
        Node* raw = readLine(vm.reader.loadStream, "> ");
        if (throwing()) {
            freeIfUnowned(raw);
            break;
        }
        // The raw line is stored before the test for fine, so the source keeps blank lines and the
        // closing line, while the definition gets neither.
        source.add(raw);
        Node* parsed = ref(parseLine(raw, true));
        if (parsed && compareWords(car(parsed), sw::fine, true) == 0) {
            deref(parsed);
            break;
        }
        if (parsed) definition.add(parsed);
        deref(parsed);
    }
    Node* src = ref(source.take());
    Node* defn = ref(definition.take());
    // Input that ends without fine also completes the definition, since definitionPending is still
    // set then.
    if (vm.machine.definitionPending && !throwing()) {
        install(name, makeProcedure(defn, src, min, def, max), macro, oldDefault, def);
        if (isConsole(vm.reader.loadStream))
            printFormatted(vm.printer.consoleOutput, "%s definita\n", name);
    }
    deref(src);
    deref(defn);
    return Unbound;
}

Node* prim_per(Args tokens) { return readDefinition(tokens[0], false); }
Node* prim_macro(Args tokens) { return readDefinition(tokens[0], true); }

Node* prim_definisci(Args in) {
    defineProcedure(in, false);
    return Unbound;
}

Node* prim_defmacro(Args in) {
    defineProcedure(in, true);
    return Unbound;
}

// testo name: the definition list of a user procedure, not a copy.
Node* prim_testo(Args in) {
    Node* n = nameInput(in, 0);
    if (throwing()) return Unbound;
    Node* name = intern(n);
    Node* p = procedureOf(name);
    if (p == Unbound) {
        raiseError(DontKnowHowFatal, name);
        return Unbound;
    }
    if (isPrimitive(p)) {
        raiseError(IsPrimitive, name);
        return Unbound;
    }
    return procedureDefinition(p);
}

// assegna name value. A name that is a case word already (as a quoted word
// is once read) needs neither the check nor the object table.
Node* prim_assegna(Args in) {
    Node* name = in[0];
    if (nodeType(name) != CaseWord) name = intern(TRY(nameInput(in, 0)));
    Node* value = in[1];
    // The value is stored before the trace line is printed, so the trace reports a change already
    // made.
    setValue(name, value);
    if (flagsOf(name) & ValueTraced) {
        Node* q = ref(makeQuoted(name));
        Node* v = ref(maybeQuote(value));
        printFormatted(vm.printer.writeStream, "Assegna %s %s", q, v);
        deref(q);
        deref(v);
        if (vm.machine.runningProcedure)
            printFormatted(vm.printer.writeStream, " in %s\n%s", vm.machine.runningProcedure,
                           vm.machine.runningLine);
        printNewline(vm.printer.writeStream);
    }
    return Unbound;
}

// locale name... or locale [names]
Node* prim_locale(Args in) {
    if (vm.machine.tailState == 1) return Unbound;
    // The check function answers true for a value to refuse: with several inputs, the first may
    // not be a non-empty list.
    if (in.size() > 1) TRY(checkInput(in, 0, [](Node* v) { return isList(v) && v; }));
    size_t top = bindingTop();
    // Each name is checked in its own slot: an input, or a cell of the one
    // list given.
    auto bindName = [&](Node*& slot) {
        // The check works on a separate reference, and the name is taken from one[0] afterwards,
        // so a replacement made during the check is the one used.
        Node* one[1] = {ref(slot)};
        checkInput(Args(one, 1), 0, [](Node* v) { return !isWord(v); });
        if (!throwing()) {
            Node* name = intern(one[0]);
            // The slot itself receives the interned word, which for a list input changes the
            // caller's list in place.
            assign(slot, name);
            if (notLocal(name, top)) bindVariable(name);
            // This runs even when the name was already local, so locale leaves each name it
            // accepts without a value.
            setValue(name, Unbound);
            if (flagsOf(name) & ValueStepped) raiseError(ShadowWarning, name);
        }
        deref(one[0]);
        return !throwing() && !poll(false);
    };
    if (in.size() == 1 && isList(in[0])) {
        // A list whose tail was replaced in place by a word ends at that word.
        for (Node* cell = in[0]; isListCell(cell); cell = cdr(cell))
            if (!bindName(cell->car)) break;
    } else {
        for (int i = 0; i < in.size(); ++i)
            if (!bindName(in.slot(i))) break;
    }
    // A loop stopped early also arrives here, so the mark covers the bindings made before the
    // stop.
    vm.machine.bindingMark = bindingTop();
    return Unbound;
}

const PrimitiveRow rows[] = {
    {".defmacro", Inputs(2), Prefix, prim_defmacro},
    {".macro", SpecialForm, Prefix, prim_macro},
    {"definisci", Inputs(2), Prefix, prim_definisci},
    {"locale", Inputs(1, 1, Many), Prefix, prim_locale},
    {"assegna", Inputs(2), Prefix, prim_assegna},
    {"as", Inputs(2), Prefix, prim_assegna},
    {"testo", Inputs(1), Prefix, prim_testo},
    {"per", SpecialForm, Prefix, prim_per},
};

} // namespace

const PrimitiveTable procedurePrimitives = BRIVEL_TABLE(rows);

// Numbers pass this check; a caller that cannot take one as a name has to test numberSyntax
// itself.
Node* nameInput(Args in, int i) {
    return checkInput(in, i, [](Node* v) { return v == Unbound || (nodeType(v) & AggregateBit); });
}

// Unlike per at the console, this replaces a user procedure without asking, and a primitive too
// when ridefinire holds vero in upper or lower case. The result is Unbound on success as well as
// failure, so it tells the caller nothing.
Node* defineProcedure(Args in, bool macro) {
    bool redefine = compareWords(valueOf(sw::ridefinire), sw::vero, true) == 0;
    Node* name = intern(TRY(nameInput(in, 0)));
    if (!redefine && isPrimitive(procedureOf(name))) {
        raiseError(IsPrimitive, name);
        return Unbound;
    }
    int oldDefault = oldDefaultInputs(name);
    // The definition must be a non-empty list whose first element is the list of formals: [[n]
    // [mostra :n]] passes, [mostra 1] is refused.
    Node* definition =
        TRY(checkInput(in, 1, [](Node* v) { return !(isList(v) && v && isList(car(v))); }));
    Node* procedure = TRY(procedureFromDefinition(definition));
    // A refused definition defines nothing, even where an error action let
    // the run go on.
    if (procedure == Unbound) return Unbound;
    install(name, procedure, macro, oldDefault, procedureDefaultInputs(procedure));
    return Unbound;
}

// The lines are kept in the procedure's second cell, so name and its macro flag matter only on the
// call that builds them.
Node* buildSourceLines(Node* procedure, Node* name) {
    Node* cell = cdr(procedure);
    if (car(cell)) return car(cell);
    ListBuilder lines, title;
    title.add((flagsOf(name) & ProcMacro) ? sw::macro : sw::per);
    title.add(name);
    Node* definition = car(procedure);
    // Stored formals have no colon, so it is put back here: [n [m 5] 1] becomes :n [:m 5] 1 in the
    // title. The optional input gets a new front cell, which leaves the definition unchanged.
    for (Node* l = car(definition); isListCell(l); l = cdr(l)) {
        Node* f = car(l);
        if (isWord(f) && nodeType(f) != IntegerWord) {
            title.add(makeColon(intern(f)));
        } else if (isList(f) && f) {
            title.add(cons(makeColon(intern(car(f))), cdr(f)));
        } else {
            title.add(f);
        }
    }
    lines.add(title.take());
    for (Node* l = cdr(definition); isListCell(l); l = cdr(l))
        lines.add(runParse(car(l)));
    // Source read by per ends with its own fine line, so built source gets one too and both list
    // alike.
    lines.add(makeList({sw::fine}));
    setCar(cell, lines.take());
    return car(cell);
}

} // namespace brivel
