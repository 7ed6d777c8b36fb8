// Workspace files: salva and carica, loading instruction files, automatic and start-up loads.
#include "data/workspacefiles.h"
#include "core/files.h"
#include "core/interpreter.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/paths.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/saved.h"
#include "core/toplevel.h"
#include "core/treebuilder.h"
#include "core/words.h"
#include "data/editing.h"
#include "data/state.h"
#include "data/workspace.h"
#include "io/streams.h"

namespace brivel {

namespace {

// Loads run inside the primitive or the call that started them, so a file
// that loads itself would nest without end; past this depth a load is
// refused with the stack overflow error.
constexpr int MaxLoadDepth = 40;

Node* fileError(const char* text) { return makeConstString(localText(text)); }

bool cannotOpen() {
    raiseError(FileSystemError, fileError("Non ho potuto aprire il file"));
    return false;
}

} // namespace

bool saveWorkspace(Node* name) {
    std::string path = hostPath(name);
    Sink* savedWriter = vm.printer.writeStream;
    Saved events(vm.session.EventsEnabled, false);
    WriteResult result = writeFileAtomically(path, [](std::FILE* f) {
        FileStream file(f, false);
        vm.printer.writeStream = &file;
        file.write(WorkspaceFileMark);
        file.put('\n');
        Node* contents = ref(contentsOf(0));
        bool written = printOut(contents, FullListing);
        deref(contents);
        return file.detach() && written;
    });
    vm.printer.writeStream = stillOpenWriter(savedWriter);
    if (result == WriteResult::CannotOpen) return cannotOpen();
    if (result != WriteResult::Written) {
        if (!throwing()) raiseError(FileSystemError, fileError("Non ho potuto scrivere il file"));
        return false;
    }
    vm.session.WorkspaceDirty = false;
    return true;
}

void runWorkspaceLines(FileStream* file, long* lineStart) {
    Saved<InputStream*> load(vm.reader.loadStream, file);
    Saved events(vm.session.EventsEnabled, false);
    while (!file->atEnd() && !throwing()) {
        if (lineStart) *lineStart = file->tell();
        Node* line = readLine(file, "");
        if (line == Unbound || throwing()) {
            freeIfUnowned(line);
            break;
        }
        assign(vm.top.topLevelLine, line);
        Node* list = ref(parseLine(vm.top.topLevelLine, true));
        vm.machine.valueExpectation = NoValueWanted;
        if (list && !throwing()) runInstructionLine(list);
        if (list) untreeify(list);
        deref(list);
        // A stop or riporta outside a procedure is reported as at the top
        // level, and the next line runs.
        if (vm.machine.StopState == Stopping || vm.machine.StopState == Outputting)
            finishTopLevelRun();
        if (poll(false)) break;
    }
}

void runStartupIfChanged(Node* old) {
    Node* now = valueOf(sw::avvio);
    bool run = now != old && now && isList(now) && !throwing();
    if (run) {
        vm.machine.valueExpectation = NoValueWanted;
        enterTopLevelRun();
        Node* list = ref(now);
        runInstructionLine(list);
        deref(list);
    }
    if (vm.machine.StopState != Running) finishTopLevelRun();
    if (run) leaveTopLevelRun();
}

namespace {

enum class Missing { Error, Report, Silent };

// The shared body of every load: the state a load changes is remembered and
// put back, so loads nest.
bool loadFile(const std::string& path, Missing missing) {
    if (vm.data->loadDepth >= MaxLoadDepth) {
        raiseError(StackOverflow);
        return false;
    }
    Node* oldStartup = ref(valueOf(sw::avvio));
    ValueExpectation savedExpectation = vm.machine.valueExpectation;
    Saved dirty(vm.session.WorkspaceDirty);
    Saved load(vm.reader.loadStream);
    SavedNode line(vm.top.topLevelLine);

    FileStream* file = openWorkspaceFile(path);
    if (!file) {
        if (missing == Missing::Error) cannotOpen();
        else if (missing == Missing::Report)
            printFormatted(vm.printer.consoleOutput, "File non trovato: %t\n",
                           toLocal(path).c_str());
    } else {
        ++vm.data->loadDepth;
        runWorkspaceLines(file, nullptr);
        file->close();
        delete file;
        --vm.data->loadDepth;
        runStartupIfChanged(oldStartup);
        vm.machine.valueExpectation = savedExpectation;
    }

    deref(oldStartup);
    return file != nullptr;
}

} // namespace

// The names being loaded automatically right now (vm.data->autoloading): a
// file that uses its own procedure before defining it does not start another
// load of itself.
void autoloadProcedure(Node* word) {
    if (nodeType(word) != CaseWord) return;
    Node* object = wordObject(word);
    for (Node* o : vm.data->autoloading)
        if (o == object) return;
    vm.data->autoloading.push_back(object);
    loadLibraryFile(word, nullptr);
    if (procedureOf(word) == Unbound && !vm.session.LibraryDir.empty())
        loadLibraryFile(word, &vm.session.LibraryDir);
    vm.data->autoloading.pop_back();
}

// The -L files: the whole text names one file; when no such file opens and
// the text holds blanks, each blank-separated word is loaded in turn.
void loadStartupFiles(const std::string& files) {
    std::string text = files;
    vm.session.StartupLoadList.clear();
    enterTopLevelRun();
    if (!loadFile(text, Missing::Silent)) {
        if (text.find(' ') == std::string::npos) {
            printFormatted(vm.printer.consoleOutput, "File non trovato: %t\n",
                           toLocal(text).c_str());
        } else {
            size_t i = 0;
            while (i < text.size()) {
                size_t end = text.find(' ', i);
                if (end == std::string::npos) end = text.size();
                if (end > i) loadLibraryPath(text.substr(i, end - i));
                i = end + 1;
            }
        }
    }
    settleHalt();
    if (vm.machine.StopState == Throwing) finishTopLevelRun();
    leaveTopLevelRun();
}

void loadWorkspace(Node* name) { loadFile(hostPath(name), Missing::Error); }

bool loadLibraryFile(Node* name, const std::string* directory) {
    std::string path = directory ? *directory : std::string();
    path += toUtf8(storedText(canonicalOf(name)));
    if (!directory) path += ".bvx";
    return loadFile(path, Missing::Silent);
}

bool loadLibraryPath(const std::string& path) { return loadFile(path, Missing::Report); }

void initWorkspaceFiles() {
    if (vm.session.TempWorkspaceFile.empty()) initPaths();
}

namespace {

// salva name: the name is shown as stampa shows it, then the file written.
Node* prim_salva(Args in) {
    Node* name = wordInput(in, 0);
    if (throwing()) return Unbound;
    warnEditorOpen();
    printValue(vm.printer.writeStream, name);
    printNewline(vm.printer.writeStream);
    saveWorkspace(name);
    return Unbound;
}

// carica name: with unsaved changes the user may keep them and load nothing.
Node* prim_carica(Args in) {
    Node* name = wordInput(in, 0);
    if (throwing()) return Unbound;
    if (vm.session.WorkspaceDirty && vm.frontEnd &&
        vm.frontEnd->messageBox("Non hai salvato su disco",
                                localText("Il file che sta per essere caricato annullerà tutte le "
                                          "modifiche.\n\nContinuare a caricare?"),
                                Buttons::OkCancel) == Answer::Cancel)
        return Unbound;
    loadWorkspace(name);
    return Unbound;
}

// clang-format off
const PrimitiveRow rows[] = {
    {"salva", Inputs(1), Prefix, prim_salva},
    {"carica", Inputs(1), Prefix, prim_carica},
};
// clang-format on

} // namespace

const PrimitiveTable workspaceFilePrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
