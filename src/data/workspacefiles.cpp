// Workspace files: salva and carica, loading instruction files, automatic and start-up loads.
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

namespace brivel {

namespace {

// Loads run inside the primitive or the call that started them, so a file
// that loads itself would nest without end; past this depth a load is
// refused with the stack overflow error.
constexpr int MaxLoadDepth = 40;
int loadDepth = 0;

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
    Sink* savedWriter = writeStream;
    writeStream = file;
    bool events = EventsEnabled;
    EventsEnabled = false;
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
    writeStream = stillOpenWriter(savedWriter);
    EventsEnabled = events;
    if (!ok) {
        if (!throwing()) raiseError(FileSystemError, fileError("Non ho potuto scrivere il file"));
        return false;
    }
    WorkspaceDirty = false;
    return true;
}

void runWorkspaceLines(FileStream* file, long* lineStart) {
    InputStream* savedLoad = loadStream;
    loadStream = file;
    bool events = EventsEnabled;
    EventsEnabled = false;
    while (!file->atEnd() && !throwing()) {
        if (lineStart) *lineStart = file->tell();
        Node* line = readLine(file, "");
        if (line == Unbound || throwing()) {
            freeIfUnowned(line);
            break;
        }
        assign(topLevelLine, line);
        Node* list = ref(parseLine(topLevelLine, true));
        valueExpectation = 0;
        if (list && !throwing()) runInstructionLine(list);
        if (list) untreeify(list);
        deref(list);
        // A stop or riporta outside a procedure is reported as at the top
        // level, and the next line runs.
        if (StopState == Stopping || StopState == Outputting) finishTopLevelRun();
        if (poll(false)) break;
    }
    EventsEnabled = events;
    loadStream = savedLoad;
}

void runStartupIfChanged(Node* old) {
    Node* now = valueOf(sw::avvio);
    bool run = now != old && now && isList(now) && !throwing();
    if (run) {
        valueExpectation = 0;
        RunDepth = RunDepth + 1 > 0 ? RunDepth + 1 : 1;
        Node* list = ref(now);
        runInstructionLine(list);
        deref(list);
    }
    if (StopState != Running) finishTopLevelRun();
    if (run) RunDepth = RunDepth > 0 ? RunDepth - 1 : 0;
}

namespace {

enum class Missing { Error, Report, Silent };

// The shared body of every load: the state a load changes is remembered and
// put back, so loads nest.
bool loadFile(const std::string& path, Missing missing) {
    if (loadDepth >= MaxLoadDepth) {
        raiseError(StackOverflow);
        return false;
    }
    Node* oldStartup = ref(valueOf(sw::avvio));
    int savedExpectation = valueExpectation;
    bool dirty = WorkspaceDirty;
    InputStream* savedLoad = loadStream;
    Node* savedLine = ref(topLevelLine);

    FileStream* file = openWorkspaceFile(path);
    if (!file) {
        if (missing == Missing::Error)
            cannotOpen();
        else if (missing == Missing::Report)
            printFormatted(consoleOutput, "File non trovato: %t\n", toLocal(path).c_str());
    } else {
        ++loadDepth;
        runWorkspaceLines(file, nullptr);
        file->close();
        delete file;
        --loadDepth;
        runStartupIfChanged(oldStartup);
        valueExpectation = savedExpectation;
    }

    loadStream = savedLoad;
    assign(topLevelLine, savedLine);
    deref(savedLine);
    WorkspaceDirty = dirty;
    deref(oldStartup);
    return file != nullptr;
}

// The names being loaded automatically right now: a file that uses its own
// procedure before defining it does not start another load of itself.
std::vector<Node*> autoloading;

void autoload(Node* word) {
    if (nodeType(word) != CaseWord) return;
    Node* object = wordObject(word);
    for (Node* o : autoloading)
        if (o == object) return;
    autoloading.push_back(object);
    loadLibraryFile(word, nullptr);
    if (procedureOf(word) == Unbound && !LibraryDir.empty()) loadLibraryFile(word, &LibraryDir);
    autoloading.pop_back();
}

// The -L files: the whole text names one file; when no such file opens and
// the text holds blanks, each blank-separated word is loaded in turn.
void startupLoad(const std::string& files) {
    std::string text = files;
    StartupLoadList.clear();
    RunDepth = RunDepth + 1 > 0 ? RunDepth + 1 : 1;
    if (!loadFile(text, Missing::Silent)) {
        if (text.find(' ') == std::string::npos) {
            printFormatted(consoleOutput, "File non trovato: %t\n", toLocal(text).c_str());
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
    RunDepth = RunDepth > 0 ? RunDepth - 1 : 0;
}

} // namespace

void loadWorkspace(Node* name) { loadFile(hostPath(name), Missing::Error); }

bool loadLibraryFile(Node* name, const std::string* directory) {
    std::string path = directory ? *directory : std::string();
    path += toUtf8(storedText(canonicalOf(name)));
    if (!directory) path += ".bvx";
    return loadFile(path, Missing::Silent);
}

bool loadLibraryPath(const std::string& path) { return loadFile(path, Missing::Report); }

void initWorkspaceFiles() {
    autoloadHook = autoload;
    startupLoadHook = startupLoad;
    if (TempWorkspaceFile.empty()) initPaths();
}

namespace {

// salva name: the name is shown as stampa shows it, then the file written.
Node* prim_salva(Args in) {
    Node* name = wordInput(in, 0);
    if (throwing()) return Unbound;
    warnEditorOpen();
    printValue(writeStream, name);
    printNewline(writeStream);
    saveWorkspace(name);
    return Unbound;
}

// carica name: with unsaved changes the user may keep them and load nothing.
Node* prim_carica(Args in) {
    Node* name = wordInput(in, 0);
    if (throwing()) return Unbound;
    if (WorkspaceDirty && frontEnd &&
        frontEnd->messageBox("Non hai salvato su disco",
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
