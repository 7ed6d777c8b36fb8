// Workspace listing and management: contenuti and its kin, sc and sct, cancella, marks, edita.
#include "data/workspace.h"
#include "core/interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/reader.h"
#include "core/saved.h"
#include "core/toplevel.h"
#include "core/treebuilder.h"
#include "core/words.h"
#include "data/procedures.h"
#include "data/state.h"
#include "data/workspacefiles.h"
#include "io/streams.h"

namespace brivel {

namespace {

// ---------------------------------------------------------------------------
// Collecting names

struct Collection {
    NameKind kind;
    int filter;
    std::vector<Node*> names;
};

bool isUserProcedure(Node* p) { return p != Unbound && p && isList(p); }

void collectOne(Node* object, void* context) {
    auto* c = static_cast<Collection*>(context);
    // A WordObject is (canonical procedure value plist flags casewords...).
    Node* spellings = cdr(cdr(cdr(cdr(cdr(object)))));
    if (!spellings) return;
    Node* cw = car(spellings);
    bool present = c->kind == ProcedureNames  ? isUserProcedure(procedureOf(cw))
                   : c->kind == VariableNames ? valueOf(cw) != Unbound
                                              : plistOf(cw) != nullptr;
    if (!present) return;
    // The variable bit of a kind is the procedure bit times 2, the
    // property-list bit the procedure bit times 4.
    int bit = (c->filter == 0 ? ProcBuried : c->filter) << c->kind;
    bool set = (flagsOf(cw) & bit) != 0;
    if (c->filter == 0 ? set : !set) return;
    c->names.push_back(canonicalOf(cw));
}

Node* listOf(const std::vector<Node*>& items) {
    Node* list = nullptr;
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        list = cons(*it, list);
    return list;
}

} // namespace

Node* collectNames(NameKind kind, int filter) {
    Collection c{kind, filter, {}};
    forEachWordObject(collectOne, &c);
    // A merge sort, the smaller name first, case respected.
    std::stable_sort(c.names.begin(), c.names.end(),
                     [](Node* a, Node* b) { return compareWords(a, b, false) < 0; });
    return listOf(c.names);
}

Node* contentsOf(int filter) {
    Node* plists = collectNames(PlistNames, filter);
    Node* variables = collectNames(VariableNames, filter);
    Node* procedures = collectNames(ProcedureNames, filter);
    return makeList({procedures, variables, plists});
}

namespace {

// ---------------------------------------------------------------------------
// Contents lists

// The three parts of a contents list; each is null, a single word, or a list.
struct Contents {
    Node* part[3] = {nullptr, nullptr, nullptr};
};

bool isName(Node* n) { return n != Unbound && isWord(n); }

// contents -> word | "[" word { name } "]" | "[" list [ part [ part ] ] "]"
bool splitContents(Node* input, Contents& c) {
    if (isName(input)) {
        c.part[ProcedureNames] = input;
        return true;
    }
    if (input == Unbound || !isList(input)) {
        raiseError(BadInputFatal, input);
        return false;
    }
    if (!input) return true;
    if (isList(car(input))) {
        c.part[ProcedureNames] = car(input);
        c.part[VariableNames] = car(cdr(input));
        c.part[PlistNames] = car(cdr(cdr(input)));
    } else {
        c.part[ProcedureNames] = input;
    }
    return true;
}

// Calls f on each name of a part until f answers false. A list or an array
// among the names raises BadInputFatal when its turn comes, and so does a
// word that names nothing (it has no text). False when the walk was stopped.
// A list made circular (with .asmenpri) is walked until a cell comes round
// again: a second pointer moves at half the speed and meets the first one
// within two rounds.
template <class F> bool eachName(Node* part, F f) {
    auto one = [&](Node* name) {
        if (!isName(name) || intern(name) == Unbound) {
            raiseError(BadInputFatal, name);
            return false;
        }
        return f(name) && !throwing();
    };
    if (!part) return true;
    if (isName(part)) return one(part);
    if (!isList(part)) {
        raiseError(BadInputFatal, part);
        return false;
    }
    Node* slow = part;
    bool moveSlow = false;
    for (Node* l = part; l && isList(l) && nodeType(l) != Continuation; l = cdr(l)) {
        if (!one(car(l))) return false;
        if (moveSlow) slow = cdr(slow);
        moveSlow = !moveSlow;
        if (cdr(l) == slow) break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The re-loadable writer

// Where a value stands in a line of the listing: alone (after Assegna or
// asprop, so that a word needs its quote mark), as an element of a stored
// instruction line, or inside brackets or braces.
enum class Place { Alone, Line, Inside };

// A number node, or a word whose text is exactly how its number prints, is
// written without a quote mark; any other word needs one to stay a word.
bool readsAsItsNumber(Node* word) {
    // An infinity or a not-a-number prints as letters, which would read back
    // as a procedure name.
    if (nodeType(word) == FloatWord) return std::isfinite(word->floatValue);
    if (isNumber(word)) return true;
    if (!numberSyntax(word)) return false;
    Node* number = ref(toNumber(word));
    Node* shown = ref(toText(number));
    Node* text = ref(toText(word));
    bool same = isStringType(shown) && isStringType(text) && storedText(shown) == storedText(text);
    deref(text);
    deref(shown);
    deref(number);
    return same;
}

// Collects the text of one listing line and hands it to the sink in pieces,
// so that even a value without end (a circular list) never piles up here.
class ListingWriter {
public:
    explicit ListingWriter(Sink* sink) : sink_(sink) {}
    ~ListingWriter() { flush(); }
    ListingWriter(const ListingWriter&) = delete;
    ListingWriter& operator=(const ListingWriter&) = delete;

    void text(std::string_view t) {
        buf_.append(t);
        if (buf_.size() >= 4096) flush();
    }
    void put(char c) {
        buf_.push_back(c);
        if (c == '\n' || buf_.size() >= 4096) flush();
    }
    void flush() {
        if (!buf_.empty() && sink_) sink_->write(buf_);
        buf_.clear();
    }

    // A name, in the printer's listing form: quoted, after a quote mark.
    void word(Node* w, bool quoted) {
        if (nodeType(w) == CaseWord) w = w->car;
        flush();
        printListed(sink_, w, quoted);
    }

    // A value through the printer's listing form. Alone: the value of a
    // variable or a property, where a word that does not read as its number
    // needs a quote mark to stay a word. False when an interruption or an
    // error stopped the writing.
    bool value(Node* v, Place place) {
        flush();
        uint16_t type = nodeType(v);
        bool word = v != Unbound && (type & WordBit) && !(type & PrimitiveBit);
        bool marked = type == QuotedWord || type == ColonWord;
        bool quoted = place != Place::Inside && marked;
        if (place == Place::Alone && word && !marked && !readsAsItsNumber(v)) {
            put('"');
            flush();
            quoted = true;
        }
        return printListed(sink_, v, quoted) && !throwing();
    }

    // The elements of a stored instruction line, separated by blanks.
    bool lineContents(Node* line) {
        int i = 0;
        for (Node* l = line; l && isList(l) && nodeType(l) != Continuation; l = cdr(l)) {
            if (i++ > 0) put(' ');
            if (!value(car(l), Place::Line)) return false;
        }
        return true;
    }

    // A source line kept as it was read: escaped characters come back as a
    // backslash and the character.
    void sourceText(Node* line) {
        Node* t = ref(toText(line));
        if (isStringType(t)) {
            for (unsigned char c : storedText(t)) {
                if (isEscapedCode(c)) {
                    buf_.push_back('\\');
                    buf_.push_back((char)plainChar(c));
                } else {
                    buf_.push_back((char)c);
                }
            }
        }
        deref(t);
    }

private:
    Sink* sink_;
    std::string buf_;
};

// printForReadback is on for the whole listing and back as it was after it.
struct ReadbackOn {
    Saved<bool> readback{vm.printer.printForReadback, true};
};

bool listProcedure(ListingWriter& out, Node* name, ListingMode mode) {
    Node* cw = intern(name);
    if (cw == Unbound) {
        raiseError(BadInputFatal, name);
        return false;
    }
    Node* p = procedureOf(cw);
    if (p == Unbound) {
        if (mode != EditorListing) {
            raiseError(DontKnowHowFatal, cw);
            return false;
        }
        out.text("Per ");
        out.word(name, false);
        out.text("\nFine\n\n");
        return true;
    }
    if (isPrimitive(p)) {
        raiseError(IsPrimitive, cw);
        return false;
    }
    ref(p);
    bool ok = true;
    Node* lines = ref(buildSourceLines(p, cw));
    for (Node* l = lines; l && ok; l = cdr(l)) {
        Node* line = car(l);
        if (isList(line)) ok = out.lineContents(line);
        else out.sourceText(line);
        out.put('\n');
        if (mode == TitleListing) break;
    }
    deref(lines);
    deref(p);
    if (ok) out.put('\n');
    return ok;
}

bool listVariable(ListingWriter& out, Node* name, ListingMode mode) {
    Node* cw = intern(name);
    Node* value = cw == Unbound ? Unbound : valueOf(cw);
    if (value == Unbound) {
        if (mode == EditorListing) return true;
        raiseError(NoValue, cw == Unbound ? name : cw);
        return false;
    }
    ref(value);
    out.text("Assegna \"");
    out.word(name, true);
    out.put(' ');
    bool ok = out.value(value, Place::Alone);
    deref(value);
    if (ok) out.put('\n');
    return ok;
}

bool listPlist(ListingWriter& out, Node* name, ListingMode mode) {
    Node* cw = intern(name);
    Node* plist = cw == Unbound ? nullptr : plistOf(cw);
    if (!plist) return true;
    ref(plist);
    bool ok = true;
    if (mode == TitleListing) {
        out.text("Plista ");
        ok = out.value(name, Place::Alone);
        out.text(" = ");
        ok = ok && out.value(plist, Place::Inside);
        if (ok) out.put('\n');
    } else {
        // asprop puts a new property in front, so the lines go last property
        // first: loading them gives back the list in the same order.
        std::vector<Node*> pairs;
        for (Node* l = plist; l && isList(l) && cdr(l); l = cdr(cdr(l)))
            pairs.push_back(l);
        for (auto it = pairs.rbegin(); it != pairs.rend() && ok; ++it) {
            out.text("asprop ");
            ok = out.value(name, Place::Alone);
            out.put(' ');
            ok = ok && out.value(car(*it), Place::Alone);
            out.put(' ');
            ok = ok && out.value(car(cdr(*it)), Place::Alone);
            if (ok) out.put('\n');
        }
    }
    deref(plist);
    return ok;
}

} // namespace

bool printOut(Node* contents, ListingMode mode) {
    ReadbackOn readback;
    Contents c;
    if (!splitContents(contents, c)) return false;
    ListingWriter out(vm.printer.writeStream);
    auto after = [&](bool ok) {
        out.flush();
        return ok && !poll(false) && !throwing();
    };
    return eachName(c.part[ProcedureNames],
                    [&](Node* n) { return after(listProcedure(out, n, mode)); }) &&
           eachName(c.part[VariableNames],
                    [&](Node* n) { return after(listVariable(out, n, mode)); }) &&
           eachName(c.part[PlistNames], [&](Node* n) { return after(listPlist(out, n, mode)); });
}

bool reloadEditedText() {
    Saved expectation(vm.machine.valueExpectation);
    Saved load(vm.reader.loadStream);
    SavedNode line(vm.top.topLevelLine);
    vm.data->reloadLinePosition = 0;
    FileStream* file = openWorkspaceFile(vm.session.TempWorkspaceFile);
    bool opened = file != nullptr;
    if (file) {
        runWorkspaceLines(file, &vm.data->reloadLinePosition);
        file->close();
        delete file;
    }
    return opened;
}

namespace {

// ---------------------------------------------------------------------------
// Primitives

Node* prim_contenuti(Args) { return contentsOf(0); }
Node* prim_nascosto(Args) { return contentsOf(ProcBuried); }
Node* prim_tracciata(Args) { return contentsOf(ProcTraced); }
Node* prim_listapassi(Args) { return contentsOf(ProcStepped); }
Node* prim_procedure(Args) { return collectNames(ProcedureNames, 0); }
Node* prim_nomi(Args) { return makeList({nullptr, collectNames(VariableNames, 0)}); }
Node* prim_pliste(Args) { return makeList({nullptr, nullptr, collectNames(PlistNames, 0)}); }

Node* prim_sc(Args in) {
    printOut(in[0], FullListing);
    return Unbound;
}

Node* prim_sct(Args in) {
    printOut(in[0], TitleListing);
    return Unbound;
}

bool redefining() { return compareWords(valueOf(sw::ridefinire), sw::vero, true) == 0; }

void eraseNamed(Node* contents) {
    Contents c;
    if (!splitContents(contents, c)) return;
    bool redefine = redefining();
    if (c.part[ProcedureNames]) invalidateTrees();
    eachName(c.part[ProcedureNames],
             [&](Node* n) {
                 Node* cw = intern(n);
                 if (!redefine && isPrimitive(procedureOf(cw))) {
                     raiseError(IsPrimitive, cw);
                     return false;
                 }
                 setProcedure(cw, Unbound);
                 return true;
             }) &&
        eachName(c.part[VariableNames],
                 [&](Node* n) {
                     setValue(intern(n), Unbound);
                     return true;
                 }) &&
        eachName(c.part[PlistNames], [&](Node* n) {
            setPlist(intern(n), nullptr);
            return true;
        });
}

Node* prim_cancella(Args in) {
    eraseNamed(in[0]);
    return Unbound;
}

// Sets or clears the bit of each kind for every name of a contents list.
Node* mark(Args in, int bit, bool set) {
    Contents c;
    if (!splitContents(in[0], c)) return Unbound;
    for (int kind = ProcedureNames; kind <= PlistNames; ++kind) {
        int b = bit << kind;
        bool done = eachName(c.part[kind], [&](Node* n) {
            Node* cw = intern(n);
            if (set) addFlags(cw, b);
            else clearFlags(cw, b);
            return !poll(false);
        });
        if (!done) break;
    }
    return Unbound;
}

Node* prim_nascondi(Args in) { return mark(in, ProcBuried, true); }
Node* prim_scopri(Args in) { return mark(in, ProcBuried, false); }
Node* prim_traccia(Args in) { return mark(in, ProcTraced, true); }
Node* prim_notraccia(Args in) { return mark(in, ProcTraced, false); }
Node* prim_passo(Args in) { return mark(in, ProcStepped, true); }
Node* prim_nopasso(Args in) { return mark(in, ProcStepped, false); }

// The CaseWord of a name input, or Unbound after an error.
Node* namedWord(Args in) {
    Node* n = TRY(nameInput(in, 0));
    return intern(n);
}

Node* prim_cosa(Args in) {
    Node* cw = namedWord(in);
    if (throwing() || cw == Unbound) return Unbound;
    Node* value = valueOf(cw);
    while (value == Unbound && !throwing()) {
        Node* r = raiseError(NoValue, in[0]);
        if (r == Unbound || throwing()) return Unbound;
        value = r;
    }
    return value;
}

Node* prim_nome(Args in) {
    Node* cw = namedWord(in);
    if (throwing()) return Unbound;
    return truth(cw != Unbound && valueOf(cw) != Unbound);
}

Node* procedureNamed(Args in) {
    Node* cw = namedWord(in);
    if (throwing() || cw == Unbound) return Unbound;
    return procedureOf(cw);
}

Node* prim_procedura(Args in) {
    Node* p = procedureNamed(in);
    if (throwing()) return Unbound;
    return truth(p != Unbound);
}

Node* prim_primitiva(Args in) {
    Node* p = procedureNamed(in);
    if (throwing()) return Unbound;
    return truth(p != Unbound && isPrimitive(p));
}

Node* prim_definita(Args in) {
    Node* p = procedureNamed(in);
    if (throwing()) return Unbound;
    return truth(isUserProcedure(p));
}

Node* prim_macro(Args in) {
    Node* cw = namedWord(in);
    if (throwing()) return Unbound;
    return truth(cw != Unbound && procedureOf(cw) != Unbound && (flagsOf(cw) & ProcMacro));
}

int defaultInputsOf(Node* p) {
    if (isPrimitive(p)) return primDefaultInputs(p);
    if (isUserProcedure(p)) return procedureDefaultInputs(p);
    return -1;
}

// copiadef new old: the new name shares the old name's procedure, buried so
// that listings and saved files leave the copy out.
Node* prim_copiadef(Args in) {
    Node* names[2];
    for (int i = 0; i < 2; ++i) {
        Node* n = nameInput(in, i);
        if (throwing()) return Unbound;
        if (numberSyntax(n)) {
            raiseError(BadInputFatal, n);
            return Unbound;
        }
        names[i] = intern(n);
        if (names[i] == Unbound) {
            raiseError(BadInputFatal, n);
            return Unbound;
        }
    }
    Node* fresh = names[0];
    Node* old = names[1];
    Node* p = procedureOf(old);
    if (p == Unbound) {
        raiseError(DontKnowHow, old);
        return Unbound;
    }
    if (!redefining() && isPrimitive(procedureOf(fresh))) {
        raiseError(IsPrimitive, fresh);
        return Unbound;
    }
    Node* before = procedureOf(fresh);
    if (before != Unbound && defaultInputsOf(before) != defaultInputsOf(p)) invalidateTrees();
    setProcedure(fresh, p);
    addFlags(fresh, ProcBuried);
    if (flagsOf(old) & ProcMacro) addFlags(fresh, ProcMacro);
    else clearFlags(fresh, ProcMacro);
    return Unbound;
}

// The bytes of a file, empty when it cannot be read.
std::string fileText(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rbe")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

// edita contents: the listing goes to the hand-off file, the front end's
// editor edits it, and the saved text is run back into the workspace.
Node* prim_edita(Args in) {
    // One editor at a time, except in expert mode.
    if (vm.frontEnd && vm.frontEnd->editorOpen() && !vm.session.ExpertMode) {
        vm.frontEnd->messageBox(
            "Sessioni multiple di Modifica",
            localText("Avviare sessioni multiple di Modifica è solo per esperti."), Buttons::Ok);
        vm.frontEnd->raiseEditor();
        vm.session.KeepFocus = true;
        return Unbound;
    }
    Saved events(vm.session.EventsEnabled, false);

    std::FILE* f = vm.session.TempWorkspaceFile.empty()
                       ? nullptr
                       : std::fopen(vm.session.TempWorkspaceFile.c_str(), "we");
    if (!f) {
        raiseError(FileSystemError, makeConstString("Non ho potuto creare il file"));
        return Unbound;
    }
    // Written for the system's editors: UTF-8 and line feeds.
    auto* file = new FileStream(f, true, false, true);
    Sink* savedWriter = vm.printer.writeStream;
    vm.printer.writeStream = file;
    bool listed = printOut(in[0], EditorListing);
    bool written = file->close();
    delete file;
    vm.printer.writeStream = stillOpenWriter(savedWriter);
    if (!listed || !written) {
        ::unlink(vm.session.TempWorkspaceFile.c_str());
        if (!throwing())
            raiseError(FileSystemError, makeConstString("Non ho potuto creare il file"));
        return Unbound;
    }
    if (!vm.frontEnd) {
        ::unlink(vm.session.TempWorkspaceFile.c_str());
        raiseError(FileSystemError, makeConstString("Non ho potuto lanciare l'editor"));
        return Unbound;
    }
    // An editor window holds the text once it is open; the edited text comes
    // back when the window closes.
    if (vm.frontEnd->openEditorWindow(vm.session.TempWorkspaceFile, in[0], true, {})) {
        ::unlink(vm.session.TempWorkspaceFile.c_str());
        vm.session.WorkspaceDirty = true;
        return Unbound;
    }
    // The front end says whether the editor ran to its end; one that could
    // not be started has said so itself, and then nothing changes. A text
    // left as it was is not run again.
    std::string listing = fileText(vm.session.TempWorkspaceFile);
    if (vm.frontEnd->editFile(vm.session.TempWorkspaceFile)) {
        vm.session.WorkspaceDirty = true;
        if (fileText(vm.session.TempWorkspaceFile) != listing) reloadEditedText();
    }
    ::unlink(vm.session.TempWorkspaceFile.c_str());
    return Unbound;
}

// clang-format off
const PrimitiveRow rows[] = {
    {"contenuti", Inputs(0), Prefix, prim_contenuti},
    {"nascosto", Inputs(0), Prefix, prim_nascosto},
    {"tracciata", Inputs(0), Prefix, prim_tracciata},
    {"listapassi", Inputs(0), Prefix, prim_listapassi},
    {"procedure", Inputs(0), Prefix, prim_procedure},
    {"nomi", Inputs(0), Prefix, prim_nomi},
    {"pliste", Inputs(0), Prefix, prim_pliste},
    {"sc", Inputs(1), Prefix, prim_sc},
    {"sct", Inputs(1), Prefix, prim_sct},
    {"cancella", Inputs(1), Prefix, prim_cancella},
    {"ca", Inputs(1), Prefix, prim_cancella},
    {"nascondi", Inputs(1), Prefix, prim_nascondi},
    {"scopri", Inputs(1), Prefix, prim_scopri},
    {"traccia", Inputs(1), Prefix, prim_traccia},
    {"notraccia", Inputs(1), Prefix, prim_notraccia},
    {"passo", Inputs(1), Prefix, prim_passo},
    {"nopasso", Inputs(1), Prefix, prim_nopasso},
    {"edita", Inputs(1), Prefix, prim_edita},
    {"ed", Inputs(1), Prefix, prim_edita},
    {"cosa", Inputs(1), Prefix, prim_cosa},
    {"nome?", Inputs(1), Prefix, prim_nome},
    {"procedura?", Inputs(1), Prefix, prim_procedura},
    {"primitiva?", Inputs(1), Prefix, prim_primitiva},
    {"primitive?", Inputs(1), Prefix, prim_primitiva},
    {"definita?", Inputs(1), Prefix, prim_definita},
    {"macro?", Inputs(1), Prefix, prim_macro},
    {"copiadef", Inputs(2), Prefix, prim_copiadef},
};
// clang-format on

} // namespace

void eraseContents(Node* contents) { eraseNamed(contents); }

const PrimitiveTable workspacePrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
