// Workspace files: salva and carica, loading instruction files, automatic and start-up loads.
#include "core/interpreter.h"
#include "data/workspacefiles.h"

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
#include "core/paths.h"
#include "core/primitives.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/toplevel.h"
#include "core/treebuilder.h"
#include "core/words.h"
#include "core/inputs.h"
#include "data/editing.h"
#include "data/workspace.h"
#include "io/streams.h"
#include "data/state.h"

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

mode_t currentUmask() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The directory part of a path, for a temporary file beside it.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

bool saveWorkspace(Node* name) {
    std::string path = hostPath(name);
    if (path.empty()) return cannotOpen();
    // Saving through a symbolic link writes the file it points at.
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }
    if (exists && (S_ISDIR(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) return cannotOpen();

    // A regular file is written as a temporary file beside it, renamed over
    // it once complete; a device or a pipe is written directly.
    std::string temp;
    std::FILE* f = nullptr;
    if (exists && !S_ISREG(st.st_mode)) {
        f = std::fopen(target.c_str(), "we");
    } else {
        std::string dir = directoryOf(target);
        temp = (dir == "/" ? std::string() : dir) + "/.brivel-salva-XXXXXX";
        int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return cannotOpen();
        ::fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~currentUmask()));
        f = ::fdopen(fd, "w");
        if (!f) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
    }
    if (!f) return cannotOpen();

    auto* file = new FileStream(f, false);
    Sink* savedWriter = vm.printer.writeStream;
    vm.printer.writeStream = file;
    bool events = vm.session.EventsEnabled;
    vm.session.EventsEnabled = false;
    Node* contents = ref(contentsOf(0));
    bool ok = printOut(contents, FullListing);
    deref(contents);
    ok = file->flushToDisk() && ok;
    ok = file->close() && ok;
    delete file;
    if (ok && !temp.empty()) {
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
        if (ok) syncDirectory(directoryOf(target));
    }
    if (!ok && !temp.empty()) ::unlink(temp.c_str());
    vm.printer.writeStream = stillOpenWriter(savedWriter);
    vm.session.EventsEnabled = events;
    if (!ok) {
        if (!throwing()) raiseError(FileSystemError, fileError("Non ho potuto scrivere il file"));
        return false;
    }
    vm.session.WorkspaceDirty = false;
    return true;
}

void runWorkspaceLines(FileStream* file, long* lineStart) {
    InputStream* savedLoad = vm.reader.loadStream;
    vm.reader.loadStream = file;
    bool events = vm.session.EventsEnabled;
    vm.session.EventsEnabled = false;
    while (!file->atEnd() && !throwing()) {
        if (lineStart) *lineStart = file->tell();
        Node* line = readLine(file, "");
        if (line == Unbound || throwing()) {
            freeIfUnowned(line);
            break;
        }
        assign(vm.top.topLevelLine, line);
        Node* list = ref(parseLine(vm.top.topLevelLine, true));
        vm.machine.valueExpectation = 0;
        if (list && !throwing()) runInstructionLine(list);
        if (list) untreeify(list);
        deref(list);
        // A stop or riporta outside a procedure is reported as at the top
        // level, and the next line runs.
        if (vm.machine.StopState == Stopping || vm.machine.StopState == Outputting) finishTopLevelRun();
        if (poll(false)) break;
    }
    vm.session.EventsEnabled = events;
    vm.reader.loadStream = savedLoad;
}

void runStartupIfChanged(Node* old) {
    Node* now = valueOf(sw::avvio);
    bool run = now != old && now && isList(now) && !throwing();
    if (run) {
        vm.machine.valueExpectation = 0;
        vm.session.RunDepth = vm.session.RunDepth + 1 > 0 ? vm.session.RunDepth + 1 : 1;
        Node* list = ref(now);
        runInstructionLine(list);
        deref(list);
    }
    if (vm.machine.StopState != Running) finishTopLevelRun();
    if (run) vm.session.RunDepth = vm.session.RunDepth > 0 ? vm.session.RunDepth - 1 : 0;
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
    int savedExpectation = vm.machine.valueExpectation;
    bool dirty = vm.session.WorkspaceDirty;
    InputStream* savedLoad = vm.reader.loadStream;
    Node* savedLine = ref(vm.top.topLevelLine);

    FileStream* file = openWorkspaceFile(path);
    if (!file) {
        if (missing == Missing::Error)
            cannotOpen();
        else if (missing == Missing::Report)
            printFormatted(vm.printer.consoleOutput, "File non trovato: %t\n", toLocal(path).c_str());
    } else {
        ++vm.data->loadDepth;
        runWorkspaceLines(file, nullptr);
        file->close();
        delete file;
        --vm.data->loadDepth;
        runStartupIfChanged(oldStartup);
        vm.machine.valueExpectation = savedExpectation;
    }

    vm.reader.loadStream = savedLoad;
    assign(vm.top.topLevelLine, savedLine);
    deref(savedLine);
    vm.session.WorkspaceDirty = dirty;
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
    if (procedureOf(word) == Unbound && !vm.session.LibraryDir.empty()) loadLibraryFile(word, &vm.session.LibraryDir);
    vm.data->autoloading.pop_back();
}

// The -L files: the whole text names one file; when no such file opens and
// the text holds blanks, each blank-separated word is loaded in turn.
void loadStartupFiles(const std::string& files) {
    std::string text = files;
    vm.session.StartupLoadList.clear();
    vm.session.RunDepth = vm.session.RunDepth + 1 > 0 ? vm.session.RunDepth + 1 : 1;
    if (!loadFile(text, Missing::Silent)) {
        if (text.find(' ') == std::string::npos) {
            printFormatted(vm.printer.consoleOutput, "File non trovato: %t\n", toLocal(text).c_str());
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
    vm.session.RunDepth = vm.session.RunDepth > 0 ? vm.session.RunDepth - 1 : 0;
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
